// libcurl, loaded at the first download instead of with the program: it brings some twenty
// libraries of its own, whose loading took a tenth of the launcher's way to its first frame.
#pragma once

#include <curl/curl.h>

namespace lq {

// The few entry points the downloads use, with libcurl's own signatures.
struct CurlLibrary {
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL* curl, CURLoption option, ...);
    CURLcode (*easy_perform)(CURL* curl);
    void (*easy_cleanup)(CURL* curl);
    CURLcode (*easy_getinfo)(CURL* curl, CURLINFO info, ...);
    const char* (*easy_strerror)(CURLcode code);
};

// Loaded and initialised on the first call, from any thread; none when the library (or one of
// the entry points) is missing, which fails every download.
const CurlLibrary* curl_library();

} // namespace lq
