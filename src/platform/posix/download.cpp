// Downloads on POSIX systems, through libcurl on a thread of their own.
//
// Only http and https are allowed, for the first request and for every redirect. An HTTP error
// status fails the download. The body goes into a temporary file beside the destination, which
// is renamed over the destination only when the whole transfer succeeded: a failed download
// leaves an existing file untouched. libcurl itself is loaded at the first download.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform/posix/curl_library.h"
#include "platform/shared/shared.h"

namespace lq {

namespace {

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

    const CurlLibrary* library = curl_library();
    CURL* curl = library != nullptr ? library->easy_init() : nullptr;
    // The options below read as libcurl's own calls; they go through the loaded library.
    auto curl_easy_setopt = library != nullptr ? library->easy_setopt : nullptr;
    bool ok = false;
    if (curl != nullptr) {
        curl_easy_setopt(curl, CURLOPT_URL, download->url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
        // A stalled transfer (under 1 byte/s for a minute) fails instead of hanging the script.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, download);
        ok = library->easy_perform(curl) == CURLE_OK;
        library->easy_cleanup(curl);
    }
    if (std::fclose(file) != 0) ok = false;
    if (ok) ok = std::rename(temporary.c_str(), download->path.c_str()) == 0;
    if (!ok) std::remove(temporary.c_str());
    return ok;
}

void run_download(PlatformDownload* download) {
    download_finish(download, fetch(download) ? 1 : 0);
}

}  // namespace

PlatformDownload* platform_download_start(const char* url, const char* path) {
    PlatformDownload* download = download_create(url, path);
    std::thread(run_download, download).detach();
    return download;
}

}  // namespace lq
