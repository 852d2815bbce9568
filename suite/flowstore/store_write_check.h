// Whether this process may write the flow store a name gives, asked before a program starts
// its work: a store it cannot write (another user's file, a read-only folder) is refused at
// once with the reason, instead of after its input has been read. A server's store (a URL)
// answers for itself when it is opened.
#pragma once

#include <optional>
#include <string>

namespace flowstore {

// Why the store `name` cannot be written, or nothing when the file system allows it: the file
// and the files the store keeps beside it must be writable, and so must its folder where one
// of them is still to be made.
std::optional<std::string> storeWriteProblem(const std::string& name);

}  // namespace flowstore
