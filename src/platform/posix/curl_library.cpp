/*
 * Opens libcurl at run time and fills one table of its entry points; the outcome, table or null,
 * is kept, so a failed load is not tried again.
 */
#include "platform/posix/curl_library.h"

#include <dlfcn.h>

#include <mutex>

namespace lq {

namespace {

// The library's name on the systems the launcher runs on, the build's own first.
constexpr const char* kCurlNames[] = {"libcurl.so.4", "libcurl-gnutls.so.4", "libcurl.so"};

// The pointer type comes from the field passed in; dlsym checks only the name, so a wrong
// signature would go unnoticed.
template <typename Function> bool bind(void* library, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(dlsym(library, name));
    return *function != nullptr;
}

const CurlLibrary* load() {
    static CurlLibrary curl;
    void* library = nullptr;
    // The first name that opens decides, even if an entry point is then missing from it.
    for (const char* name : kCurlNames) {
        library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (library != nullptr) break;
    }
    if (library == nullptr) return nullptr;
    CURLcode (*global_init)(long) = nullptr;
    // The initialisation runs last, after every pointer was found.
    if (!bind(library, "curl_global_init", &global_init) ||
        !bind(library, "curl_easy_init", &curl.easy_init) ||
        !bind(library, "curl_easy_setopt", &curl.easy_setopt) ||
        !bind(library, "curl_easy_perform", &curl.easy_perform) ||
        !bind(library, "curl_easy_cleanup", &curl.easy_cleanup) ||
        !bind(library, "curl_easy_getinfo", &curl.easy_getinfo) ||
        !bind(library, "curl_easy_strerror", &curl.easy_strerror) ||
        global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        return nullptr;
    }
    // The library stays loaded for the rest of the program.
    return &curl;
}

} // namespace

const CurlLibrary* curl_library() {
    static std::once_flag once;
    static const CurlLibrary* loaded = nullptr;
    // Threads arriving during the load wait here, so the read below needs no lock.
    std::call_once(once, [] { loaded = load(); });
    return loaded;
}

} // namespace lq
