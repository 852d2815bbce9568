// Reading a configuration for editing: one allocation of the file's size plus room for the
// edits to come, filled by the kernel and turned from CR LF into LF in place. Large
// configurations are read without the extra copies of a general-purpose reader.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace patcher {

// The file as a text-mode read delivers it (CR LF becomes LF), with spare capacity so that
// insertions move the text's tail instead of copying the whole text to a new place. nullopt
// with errno set when it cannot be opened or read.
std::optional<std::string> loadTextFile(const std::string& windowsPath);

}  // namespace patcher
