// Bad input to an importer. The message names the file and, where there is
// one, the line: "flows.csv:12: bytes: \"x\" is not a count".
#pragma once

#include <stdexcept>

namespace flowstore {

class FlowImportError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace flowstore
