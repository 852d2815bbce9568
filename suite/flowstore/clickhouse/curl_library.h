// libcurl, loaded on the first ClickHouse connection instead of linked, so that the processes
// that only ever open SQLite stores (reports, importers, the container services) do not map it
// and the TLS and authentication libraries it brings along.
#pragma once

#include <curl/curl.h>

namespace flowstore {

// The libcurl functions the ClickHouse client calls, resolved from the loaded library.
struct CurlLibrary {
    decltype(&curl_easy_init) easyInit;
    decltype(&curl_easy_cleanup) easyCleanup;
    decltype(&curl_easy_reset) easyReset;
    decltype(&curl_easy_setopt) easySetopt;
    decltype(&curl_easy_perform) easyPerform;
    decltype(&curl_easy_getinfo) easyGetinfo;
    decltype(&curl_easy_strerror) easyStrerror;
    decltype(&curl_easy_escape) easyEscape;
    decltype(&curl_free) free;
    decltype(&curl_slist_append) slistAppend;
    decltype(&curl_slist_free_all) slistFreeAll;
    decltype(&curl_mime_init) mimeInit;
    decltype(&curl_mime_addpart) mimeAddpart;
    decltype(&curl_mime_name) mimeName;
    decltype(&curl_mime_filename) mimeFilename;
    decltype(&curl_mime_data) mimeData;
    decltype(&curl_mime_free) mimeFree;
};

// The library, loaded and globally initialised by the first call (thread-safe); it stays
// loaded. Throws FlowStoreError ("cannot load libcurl.so.4: ...") when it cannot be loaded.
const CurlLibrary& curlLibrary();

}  // namespace flowstore
