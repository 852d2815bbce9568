// The arguments a service receives from its service configuration line, each of the form
// "--name=value" (the value may be empty). Task modules and reports read their settings from
// them; anything else on the line is an error of the configuration.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace ktb {

class ServiceArguments {
  public:
    // Parses argv[0..argc); false (and nothing kept) when an argument is not "--name=value".
    bool parse(int argc, char** argv);

    std::optional<std::string> find(const std::string& name) const;

  private:
    std::map<std::string, std::string> values_;
};

}  // namespace ktb
