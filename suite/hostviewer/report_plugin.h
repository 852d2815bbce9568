// A report plug-in as the host viewer uses it: the shared library loaded by name, its three
// descriptive texts and its RunReport entry point.
#pragma once

#include <string>

namespace hostviewer {

class ReportPlugin {
  public:
    // Loads `fileName` the way the suite's host does, by name; when the loader does not find it
    // on its search path, `fallbackDir` (the suite's library folder) is tried.
    ReportPlugin(const std::string& fileName, const std::string& fallbackDir);
    ~ReportPlugin();
    ReportPlugin(const ReportPlugin&) = delete;
    ReportPlugin& operator=(const ReportPlugin&) = delete;

    bool loaded() const { return runReport_ != nullptr; }
    // Why loading failed; empty when it worked.
    const std::string& error() const { return error_; }

    std::string symbolicName() const;
    std::string title() const;
    std::string description() const;

    // Runs the report's dialog on `request` (at least "?"). 1: `request` holds the new request;
    // 0: cancelled; -1: the request did not parse. `request` changes only on 1.
    int runReport(std::string& request) const;

  private:
    using NameFn = char* (*)(char*);
    using TextFn = void (*)(char*);
    using RunFn = int (*)(char*);

    void* handle_ = nullptr;
    NameFn getSymbolicName_ = nullptr;
    TextFn getTitle_ = nullptr;
    TextFn getDescription_ = nullptr;
    RunFn runReport_ = nullptr;
    std::string error_;
};

}  // namespace hostviewer
