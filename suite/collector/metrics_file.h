// The counters for monitoring, as a Prometheus text file for node_exporter's textfile
// collector: written whole to a temporary file beside it and renamed over it, so that a
// reader never sees half of it.
#pragma once

#include <string>

namespace flowcollect {

class MetricsFile {
  public:
    explicit MetricsFile(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

    // Throws std::runtime_error when the file cannot be written.
    void write(const std::string& text) const;

  private:
    std::string path_;
};

}  // namespace flowcollect
