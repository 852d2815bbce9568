/*
 * Loads a report plug-in with dlopen and wraps its four C entry points. Each exchanges text
 * through a caller-owned, zero-filled buffer of PolyviewRequestCapacity bytes. loaded() is true
 * only when all four entry points were found. Every call checks it first, so after a failed load
 * the texts are empty and runReport returns -1.
 */
#include "suite/hostviewer/report_plugin.h"

#include <dlfcn.h>

#include <vector>

#include "plugin/polyview_exports.h"

namespace hostviewer {

namespace {

// dlerror returns null when no error is pending, and a fixed text is returned then.
std::string lastLoaderError() {
    const char* text = dlerror();
    return text ? text : "unknown loader error";
}

}  // namespace

ReportPlugin::ReportPlugin(const std::string& fileName, const std::string& fallbackDir) {
    handle_ = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        error_ = lastLoaderError();
        // The first attempt's error is kept and the second's appended after "; ", so a total
        // failure names both.
        handle_ = dlopen((fallbackDir + "/" + fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            error_ += "; " + lastLoaderError();
            return;
        }
    }
    getSymbolicName_ = reinterpret_cast<NameFn>(dlsym(handle_, "GetSymbolicName"));
    getTitle_ = reinterpret_cast<TextFn>(dlsym(handle_, "GetTitle"));
    getDescription_ = reinterpret_cast<TextFn>(dlsym(handle_, "GetDescription"));
    runReport_ = reinterpret_cast<RunFn>(dlsym(handle_, "RunReport"));
    if (!getSymbolicName_ || !getTitle_ || !getDescription_ || !runReport_) {
        error_ = fileName + " is not a report plug-in: an entry point is missing";
        // Clearing runReport_ makes loaded() false, although the library stays open until the
        // destructor.
        runReport_ = nullptr;
        return;
    }
    // Drops the error of a failed search-path attempt once the fallback folder has worked.
    error_.clear();
}

ReportPlugin::~ReportPlugin() {
    if (handle_)
        dlclose(handle_);
}

std::string ReportPlugin::symbolicName() const {
    std::vector<char> buffer(PolyviewRequestCapacity, '\0');
    return loaded() ? getSymbolicName_(buffer.data()) : "";
}

std::string ReportPlugin::title() const {
    std::vector<char> buffer(PolyviewRequestCapacity, '\0');
    if (loaded())
        getTitle_(buffer.data());
    return buffer.data();
}

std::string ReportPlugin::description() const {
    std::vector<char> buffer(PolyviewRequestCapacity, '\0');
    if (loaded())
        getDescription_(buffer.data());
    return buffer.data();
}

int ReportPlugin::runReport(std::string& request) const {
    // Leaves room for the terminating NUL: the longest accepted request is PolyviewRequestCapacity
    // - 1 bytes.
    if (!loaded() || request.size() >= PolyviewRequestCapacity)
        return -1;
    // The zero-filled buffer terminates the copied text, since std::string::copy adds no NUL.
    std::vector<char> buffer(PolyviewRequestCapacity, '\0');
    request.copy(buffer.data(), request.size());
    const int result = runReport_(buffer.data());
    // On 0 or -1 the caller's request stays as it was.
    if (result == 1)
        request = buffer.data();
    return result;
}

}  // namespace hostviewer
