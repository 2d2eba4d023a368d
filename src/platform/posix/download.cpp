// Downloads on POSIX systems, through libcurl on a thread of their own.
//
// Only http and https are allowed, for the first request and for every redirect. An HTTP error
// status fails the download. The body goes into a temporary file beside the destination, which
// is renamed over the destination only when the whole transfer succeeded: a failed download
// leaves an existing file untouched.
//
// libcurl is loaded on the first download, not linked: it and the TLS, Kerberos and LDAP
// libraries behind it take several milliseconds to load and initialise, more than the whole
// rest of a tool's start-up, and most runs download nothing.
#include <curl/curl.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform/shared/shared.h"

namespace lq {

namespace {

// The libcurl calls this file makes, found in the library loaded at the first download.
struct CurlLibrary {
    decltype(&curl_global_init) global_init;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_cleanup) easy_cleanup;
};

std::once_flag g_curl_once;
CurlLibrary g_curl{};
bool g_curl_loaded = false;

template <typename Function> bool find_symbol(void* handle, const char* name, Function* out) {
    *out = reinterpret_cast<Function>(dlsym(handle, name));
    return *out != nullptr;
}

// Loads and initialises libcurl once; none when it is not installed (downloads then fail).
const CurlLibrary* curl_library() {
    std::call_once(g_curl_once, [] {
        void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) handle = dlopen("libcurl.so", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return;
        CurlLibrary found{};
        if (!find_symbol(handle, "curl_global_init", &found.global_init) ||
            !find_symbol(handle, "curl_easy_init", &found.easy_init) ||
            !find_symbol(handle, "curl_easy_setopt", &found.easy_setopt) ||
            !find_symbol(handle, "curl_easy_perform", &found.easy_perform) ||
            !find_symbol(handle, "curl_easy_cleanup", &found.easy_cleanup) ||
            found.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            return;
        }
        g_curl = found;
        g_curl_loaded = true;
    });
    return g_curl_loaded ? &g_curl : nullptr;
}

size_t write_body(char* data, size_t size, size_t count, void* user) {
    return std::fwrite(data, size, count, static_cast<FILE*>(user)) * size;
}

int on_progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    download_report_progress(static_cast<PlatformDownload*>(user),
                             now > 0 ? static_cast<uint64_t>(now) : 0,
                             total > 0 ? static_cast<uint64_t>(total) : 0);
    return 0;
}

bool fetch(PlatformDownload* download) {
    if (!download_url_allowed(download->url) || download->path.empty()) return false;
    std::string temporary =
        download_temporary_path(download->path, static_cast<unsigned long>(getpid()));
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return false;

    const CurlLibrary* api = curl_library();
    CURL* curl = api != nullptr ? api->easy_init() : nullptr;
    bool ok = false;
    if (curl != nullptr) {
        api->easy_setopt(curl, CURLOPT_URL, download->url.c_str());
        api->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        api->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        api->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        api->easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        api->easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        api->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
        // A stalled transfer (under 1 byte/s for a minute) fails instead of hanging the script.
        api->easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        api->easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
        api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
        api->easy_setopt(curl, CURLOPT_WRITEDATA, file);
        api->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        api->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
        api->easy_setopt(curl, CURLOPT_XFERINFODATA, download);
        ok = api->easy_perform(curl) == CURLE_OK;
        api->easy_cleanup(curl);
    }
    if (std::fclose(file) != 0) ok = false;
    if (ok) ok = std::rename(temporary.c_str(), download->path.c_str()) == 0;
    if (!ok) std::remove(temporary.c_str());
    return ok;
}

void run_download(PlatformDownload* download) {
    download_finish(download, fetch(download) ? 1 : 0);
}

} // namespace

PlatformDownload* platform_download_start(const char* url, const char* path) {
    (void)curl_library();
    PlatformDownload* download = download_create(url, path);
    std::thread(run_download, download).detach();
    return download;
}

} // namespace lq
