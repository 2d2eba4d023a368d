// Downloads on Windows: the system URL download service of urlmon, on a thread of its own, with a
// progress listener.
//
// Only http and https are allowed. The body goes into a temporary file beside the destination,
// which replaces the destination only when the whole transfer succeeded: a failed or cancelled
// download leaves an existing file untouched and removes its temporary file. The listener stops
// the transfer (E_ABORT) once the user cancelled it or the low-speed limit gave it up; as the
// service reports nothing while a server is silent, both are decided by the caller's polls,
// which hand the script its result at once. The
// listener also reads the HTTP status of the transfer when the service offers it, so that an error
// page does not count as the file.
#include <windows.h>

#include <urlmon.h>
#include <wininet.h>

#include <atomic>
#include <cstdio>
#include <new>
#include <string>

#include "platform/platform.h"
#include "platform/shared/shared.h"

namespace lq {

namespace {

// The internet feature the download enables for the process, by its number.
constexpr INTERNETFEATURELIST kDownloadFeature = static_cast<INTERNETFEATURELIST>(20);

// The progress listener: it answers only for IUnknown and IBindStatusCallback.
class ProgressListener final : public IBindStatusCallback {
public:
    explicit ProgressListener(PlatformDownload* download) : download_(download) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IBindStatusCallback)) {
            *object = static_cast<IBindStatusCallback*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(references_.fetch_add(1, std::memory_order_relaxed) + 1);
    }
    ULONG STDMETHODCALLTYPE Release() override {
        long left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD, IBinding* binding) override {
        if (binding != nullptr) {
            binding->AddRef();
            binding_ = binding;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPriority(LONG*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnLowResource(DWORD) override { return S_OK; }

    HRESULT STDMETHODCALLTYPE OnProgress(ULONG progress, ULONG maximum, ULONG status,
                                         LPCWSTR) override {
        if (status == BINDSTATUS_BEGINDOWNLOADDATA || status == BINDSTATUS_ENDDOWNLOADDATA) {
            read_http_status();
        }
        // Cancelled, or given up by the low-speed limit: the caller already knows why.
        if (!download_running(download_)) return E_ABORT;
        // The cap holds for an announced length and for the bytes that arrive; the file the
        // service wrote so far goes with the rest of a failed download.
        if (progress > cap_ || maximum > cap_) {
            too_large_ = true;
            download_fail(download_, DownloadFailure::TooLarge);
            return E_ABORT;
        }
        if (maximum == 0) return S_OK;
        download_report_progress(download_, progress, maximum);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT, LPCWSTR) override {
        read_http_status();
        if (binding_ != nullptr) binding_->Release();
        binding_ = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD*, BINDINFO*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }

    // The transfer's HTTP status, 0 while unknown (or not an HTTP transfer).
    uint32_t http_status() const { return http_status_; }
    // The body passed the cap (the service may finish the transfer all the same).
    bool too_large() const { return too_large_; }
    uint64_t cap() const { return cap_; }

private:
    ~ProgressListener() {
        if (binding_ != nullptr) binding_->Release();
    }

    // The service delivers an error page like any other body; its status tells them apart.
    void read_http_status() {
        if (binding_ == nullptr || http_status_ != 0) return;
        IWinInetHttpInfo* info = nullptr;
        if (FAILED(
                binding_->QueryInterface(IID_IWinInetHttpInfo, reinterpret_cast<void**>(&info))) ||
            info == nullptr) {
            return;
        }
        DWORD code = 0;
        DWORD size = sizeof code;
        if (SUCCEEDED(info->QueryInfo(HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &size,
                                      nullptr, nullptr))) {
            http_status_ = code;
        }
        info->Release();
    }

    PlatformDownload* download_;
    // The progress counts are 32 bits wide, which a cap of at most 1 GiB fits.
    uint64_t cap_ = download_max_bytes();
    bool too_large_ = false;
    IBinding* binding_ = nullptr;
    uint32_t http_status_ = 0;
    std::atomic<long> references_{1};
};

// The service's results that have a reason of their own.
struct KnownResult {
    HRESULT result;
    DownloadFailure failure;
};

const KnownResult kKnownResults[] = {
    {INET_E_RESOURCE_NOT_FOUND, DownloadFailure::Resolve},
    {INET_E_CANNOT_CONNECT, DownloadFailure::Refused},
    {INET_E_CONNECTION_TIMEOUT, DownloadFailure::Unreachable},
    {INET_E_UNKNOWN_PROTOCOL, DownloadFailure::NotAllowed},
    {STG_E_ACCESSDENIED, DownloadFailure::Write},
    {STG_E_MEDIUMFULL, DownloadFailure::Write},
    {STG_E_WRITEFAULT, DownloadFailure::Write},
};

// The service's result in the console's terms.
void explain(PlatformDownload* download, HRESULT status, uint32_t http_status) {
    if (http_status >= 400) {
        download_fail(download, DownloadFailure::HttpStatus, static_cast<int32_t>(http_status));
        return;
    }
    if (status == E_ABORT) {
        download_fail(download, DownloadFailure::Cancelled); // the caller already knows why
        return;
    }
    for (const KnownResult& known : kKnownResults) {
        if (known.result == status) {
            download_fail(download, known.failure);
            return;
        }
    }
    char detail[32];
    std::snprintf(detail, sizeof detail, "error 0x%08lX", static_cast<unsigned long>(status));
    download_fail(download, DownloadFailure::Network, 0, detail);
}

bool fetch(PlatformDownload* download) {
    if (!download_url_allowed(download->url)) {
        download_fail(download, DownloadFailure::NotAllowed);
        return false;
    }
    std::string temporary = download_temporary_path(download->path, GetCurrentProcessId());
    if (download->path.empty() || temporary.size() >= static_cast<size_t>(kPathMax)) {
        download_fail(download, DownloadFailure::Write);
        return false;
    }

    auto* listener = new (std::nothrow) ProgressListener(download);
    if (listener == nullptr) {
        download_fail(download, DownloadFailure::Network, 0, "out of memory");
        return false;
    }
    int32_t held = download_hold_temporary(temporary);
    CoInternetSetFeatureEnabled(kDownloadFeature, SET_FEATURE_ON_PROCESS, TRUE);
    HRESULT status =
        URLDownloadToFileA(nullptr, download->url.c_str(), temporary.c_str(), 0, listener);
    // An HTTP error status fails the download, whatever the service made of it.
    bool ok = SUCCEEDED(status) && listener->http_status() < 400;
    if (!ok) explain(download, status, listener->http_status());
    // A service that reports progress only at the end (or not at all) is held to the cap by the
    // file it wrote.
    WIN32_FILE_ATTRIBUTE_DATA written{};
    if (ok && (listener->too_large() ||
               (GetFileAttributesExA(temporary.c_str(), GetFileExInfoStandard, &written) != 0 &&
                ((static_cast<uint64_t>(written.nFileSizeHigh) << 32) | written.nFileSizeLow) >
                    listener->cap()))) {
        download_fail(download, DownloadFailure::TooLarge);
        ok = false;
    }
    listener->Release();
    if (ok && !download_commit(download)) {
        download_fail(download, DownloadFailure::Cancelled);
        ok = false;
    }
    if (ok && MoveFileExA(temporary.c_str(), download->path.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) == 0) {
        download_fail(download, DownloadFailure::Write);
        ok = false;
    }
    if (!ok) DeleteFileA(temporary.c_str());
    download_let_go_temporary(held);
    return ok;
}

void remove_temporary(const char* path) {
    DeleteFileA(path);
}

DWORD WINAPI run_download(void* user) {
    auto* download = static_cast<PlatformDownload*>(user);
    // The download service is a COM service: the thread joins an apartment of its own.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int result = fetch(download) ? 1 : 0;
    if (SUCCEEDED(com)) CoUninitialize();
    download_finish(download, result);
    return 0;
}

} // namespace

PlatformDownload* platform_download_start(const char* url, const char* path) {
    PlatformDownload* download = download_create(url, path);
    HANDLE thread = CreateThread(nullptr, 0, run_download, download, 0, nullptr);
    if (thread == nullptr) {
        // No thread: the download is over before it began, and failed.
        download_fail(download, DownloadFailure::Network, 0, "no thread for the download");
        download_finish(download, 0);
        return download;
    }
    CloseHandle(thread);
    return download;
}

void platform_download_discard_temporaries() {
    download_each_temporary(remove_temporary);
}

} // namespace lq
