// Downloads on POSIX systems, through libcurl on a thread of their own.
//
// Only http and https are allowed, for the first request and for every redirect. An HTTP error
// status fails the download. The body goes into a temporary file beside the destination, which
// is renamed over the destination only when the whole transfer succeeded: a failed or cancelled
// download leaves an existing file untouched and removes its temporary file, also when the
// program is ended by SIGINT or SIGTERM meanwhile.
//
// libcurl is loaded at the first download, not linked: it and the TLS, Kerberos and LDAP
// libraries behind it take several milliseconds to load and initialise, more than the whole
// rest of a tool's start-up, and most runs download nothing.
#include <curl/curl.h>
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform/shared/shared.h"

namespace lq {

namespace {

std::once_flag g_curl_once;

// The libcurl calls this file makes, found in the library loaded at the first download.
struct CurlLibrary {
    decltype(&curl_global_init) global_init;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_easy_cleanup) easy_cleanup;
};

std::once_flag g_curl_load_once;
CurlLibrary g_curl{};
bool g_curl_loaded = false;

template <typename Function> bool find_symbol(void* handle, const char* name, Function* out) {
    *out = reinterpret_cast<Function>(dlsym(handle, name));
    return *out != nullptr;
}

// Loads and initialises libcurl once; none when it is not installed (downloads then fail).
const CurlLibrary* curl_library() {
    std::call_once(g_curl_load_once, [] {
        void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) handle = dlopen("libcurl.so", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return;
        CurlLibrary found{};
        if (!find_symbol(handle, "curl_global_init", &found.global_init) ||
            !find_symbol(handle, "curl_easy_init", &found.easy_init) ||
            !find_symbol(handle, "curl_easy_setopt", &found.easy_setopt) ||
            !find_symbol(handle, "curl_easy_perform", &found.easy_perform) ||
            !find_symbol(handle, "curl_easy_getinfo", &found.easy_getinfo) ||
            !find_symbol(handle, "curl_easy_strerror", &found.easy_strerror) ||
            !find_symbol(handle, "curl_easy_cleanup", &found.easy_cleanup) ||
            found.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            return;
        }
        g_curl = found;
        g_curl_loaded = true;
    });
    return g_curl_loaded ? &g_curl : nullptr;
}

struct Transfer {
    PlatformDownload* download;
    FILE* file;
    uint64_t cap;     // the most bytes the body may have
    uint64_t written; // bytes of the body so far
    bool write_failed;
    bool too_large;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const uint64_t bytes = static_cast<uint64_t>(size) * count;
    // A server that sends no length (or a false one) is held to the cap here: the transfer
    // stops at the first byte past it.
    if (bytes > transfer->cap - transfer->written) {
        transfer->too_large = true;
        return 0;
    }
    size_t written = std::fwrite(data, size, count, transfer->file) * size;
    if (written != size * count) transfer->write_failed = true;
    transfer->written += written;
    return written;
}

// Also the place where a cancel or the low-speed limit (both decided by the caller's polls) stop
// the transfer: libcurl calls it about once a second even while no byte arrives.
int on_progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    uint64_t bytes = now > 0 ? static_cast<uint64_t>(now) : 0;
    download_report_progress(transfer->download, bytes,
                             total > 0 ? static_cast<uint64_t>(total) : 0);
    return download_running(transfer->download) ? 0 : 1;
}

// libcurl's result in the console's terms.
void explain(const CurlLibrary& api, CURL* curl, CURLcode code, const Transfer& transfer) {
    PlatformDownload* download = transfer.download;
    long status = 0;
    long os_error = 0;
    switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
        break; // the callback gave its reason
    case CURLE_UNSUPPORTED_PROTOCOL:
        download_fail(download, DownloadFailure::NotAllowed);
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        download_fail(download, DownloadFailure::Resolve);
        break;
    case CURLE_COULDNT_CONNECT:
        api.easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_error);
        download_fail(download, os_error == ECONNREFUSED ? DownloadFailure::Refused
                                                         : DownloadFailure::Unreachable);
        break;
    case CURLE_OPERATION_TIMEDOUT:
        download_fail(download, DownloadFailure::Unreachable);
        break;
    case CURLE_HTTP_RETURNED_ERROR:
        api.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        download_fail(download, DownloadFailure::HttpStatus, static_cast<int32_t>(status));
        break;
    case CURLE_FILESIZE_EXCEEDED:
        download_fail(download, DownloadFailure::TooLarge);
        break;
    case CURLE_WRITE_ERROR:
        if (transfer.too_large) {
            download_fail(download, DownloadFailure::TooLarge);
            break;
        }
        if (transfer.write_failed) {
            download_fail(download, DownloadFailure::Write);
            break;
        }
        [[fallthrough]];
    default:
        download_fail(download, DownloadFailure::Network, 0, api.easy_strerror(code));
        break;
    }
}

bool transfer_into(PlatformDownload* download, FILE* file) {
    const CurlLibrary* api = curl_library();
    if (api == nullptr) {
        download_fail(download, DownloadFailure::Network, 0, "libcurl cannot be loaded");
        return false;
    }
    CURL* curl = api->easy_init();
    if (curl == nullptr) {
        download_fail(download, DownloadFailure::Network, 0, "the transfer could not be set up");
        return false;
    }
    Transfer transfer{download, file, download_max_bytes(), 0, false, false};
    api->easy_setopt(curl, CURLOPT_URL, download->url.c_str());
    api->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    api->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    api->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    api->easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    api->easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    api->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // An announced length past the cap fails before the first byte.
    api->easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.cap));
    api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
    api->easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    api->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    api->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    api->easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    CURLcode code = api->easy_perform(curl);
    if (code != CURLE_OK) explain(*api, curl, code, transfer);
    api->easy_cleanup(curl);
    return code == CURLE_OK;
}

bool fetch(PlatformDownload* download) {
    if (!download_url_allowed(download->url)) {
        download_fail(download, DownloadFailure::NotAllowed);
        return false;
    }
    if (download->path.empty()) {
        download_fail(download, DownloadFailure::Write);
        return false;
    }
    std::string temporary =
        download_temporary_path(download->path, static_cast<unsigned long>(getpid()));
    int32_t held = download_hold_temporary(temporary);
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        download_let_go_temporary(held);
        download_fail(download, DownloadFailure::Write);
        return false;
    }
    bool ok = transfer_into(download, file);
    if (std::fclose(file) != 0 && ok) {
        download_fail(download, DownloadFailure::Write);
        ok = false;
    }
    if (ok && !download_commit(download)) {
        download_fail(download, DownloadFailure::Cancelled);
        ok = false;
    }
    if (ok && std::rename(temporary.c_str(), download->path.c_str()) != 0) {
        download_fail(download, DownloadFailure::Write);
        ok = false;
    }
    if (!ok) std::remove(temporary.c_str());
    download_let_go_temporary(held);
    return ok;
}

void run_download(PlatformDownload* download) {
    download_finish(download, fetch(download) ? 1 : 0);
}

void remove_temporary(const char* path) {
    unlink(path);
}

struct sigaction g_previous_int;
struct sigaction g_previous_term;

// SIGINT or SIGTERM while a download runs: its temporary file goes, then the signal does what
// it did before (by default, it ends the program).
void on_ending_signal(int number) {
    platform_download_discard_temporaries();
    const struct sigaction& previous = number == SIGINT ? g_previous_int : g_previous_term;
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN &&
        (previous.sa_flags & SA_SIGINFO) == 0) {
        previous.sa_handler(number);
        return;
    }
    if (previous.sa_handler == SIG_IGN) return;
    signal(number, SIG_DFL);
    raise(number);
}

void watch_ending_signals() {
    struct sigaction action = {};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &g_previous_int);
    sigaction(SIGTERM, &action, &g_previous_term);
    std::atexit(platform_download_discard_temporaries);
}

} // namespace

PlatformDownload* platform_download_start(const char* url, const char* path) {
    std::call_once(g_curl_once, [] {
        (void)curl_library();
        watch_ending_signals();
    });
    PlatformDownload* download = download_create(url, path);
    std::thread(run_download, download).detach();
    return download;
}

void platform_download_discard_temporaries() {
    download_each_temporary(remove_temporary);
}

} // namespace lq
