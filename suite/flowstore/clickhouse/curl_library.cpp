#include "suite/flowstore/clickhouse/curl_library.h"

#include <dlfcn.h>

#include <string>

#include "suite/flowstore/flow_query.h"

namespace flowstore {
namespace {

// The soname of Debian's libcurl4, whose -dev package gives the headers this is built with.
constexpr const char* kLibraryName = "libcurl.so.4";

template <typename Function>
void resolve(void* library, const char* name, Function& function) {
    void* address = dlsym(library, name);
    if (address == nullptr)
        throw FlowStoreError(std::string("cannot load ") + kLibraryName + ": " + name +
                             " is missing");
    function = reinterpret_cast<Function>(address);
}

CurlLibrary load() {
    // Never closed: libcurl's TLS back end does not expect to be unloaded.
    void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* error = dlerror();
        throw FlowStoreError(std::string("cannot load ") + kLibraryName + ": " +
                             (error != nullptr ? error : "unknown error"));
    }
    CurlLibrary curl{};
    resolve(library, "curl_easy_init", curl.easyInit);
    resolve(library, "curl_easy_cleanup", curl.easyCleanup);
    resolve(library, "curl_easy_reset", curl.easyReset);
    resolve(library, "curl_easy_setopt", curl.easySetopt);
    resolve(library, "curl_easy_perform", curl.easyPerform);
    resolve(library, "curl_easy_getinfo", curl.easyGetinfo);
    resolve(library, "curl_easy_strerror", curl.easyStrerror);
    resolve(library, "curl_easy_escape", curl.easyEscape);
    resolve(library, "curl_free", curl.free);
    resolve(library, "curl_slist_append", curl.slistAppend);
    resolve(library, "curl_slist_free_all", curl.slistFreeAll);
    resolve(library, "curl_mime_init", curl.mimeInit);
    resolve(library, "curl_mime_addpart", curl.mimeAddpart);
    resolve(library, "curl_mime_name", curl.mimeName);
    resolve(library, "curl_mime_filename", curl.mimeFilename);
    resolve(library, "curl_mime_data", curl.mimeData);
    resolve(library, "curl_mime_free", curl.mimeFree);
    decltype(&curl_global_init) globalInit = nullptr;
    resolve(library, "curl_global_init", globalInit);
    if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        throw FlowStoreError(std::string("cannot start ") + kLibraryName);
    return curl;
}

}  // namespace

const CurlLibrary& curlLibrary() {
    // A failed load throws out of the initialisation, so the next call tries again.
    static const CurlLibrary curl = load();
    return curl;
}

}  // namespace flowstore
