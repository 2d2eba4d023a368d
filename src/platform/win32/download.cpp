// Downloads on Windows: the system URL download service of urlmon, on a thread of its own, with a
// progress listener.
//
// Only http and https are allowed. The body goes into a temporary file beside the destination,
// which replaces the destination only when the whole transfer succeeded: a failed download leaves
// an existing file untouched. The listener also reads the HTTP status of the transfer when the
// service offers it, so that an error page does not count as the file.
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
    IBinding* binding_ = nullptr;
    uint32_t http_status_ = 0;
    std::atomic<long> references_{1};
};

bool fetch(PlatformDownload* download) {
    if (!download_url_allowed(download->url) || download->path.empty()) return false;
    std::string temporary = download_temporary_path(download->path, GetCurrentProcessId());
    if (temporary.size() >= static_cast<size_t>(kPathMax)) return false;

    auto* listener = new (std::nothrow) ProgressListener(download);
    if (listener == nullptr) return false;
    CoInternetSetFeatureEnabled(kDownloadFeature, SET_FEATURE_ON_PROCESS, TRUE);
    HRESULT status =
        URLDownloadToFileA(nullptr, download->url.c_str(), temporary.c_str(), 0, listener);
    // An HTTP error status fails the download, whatever the service made of it.
    bool ok = SUCCEEDED(status) && listener->http_status() < 400;
    listener->Release();
    if (ok) {
        ok = MoveFileExA(temporary.c_str(), download->path.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != 0;
    }
    if (!ok) DeleteFileA(temporary.c_str());
    return ok;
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
        download_finish(download, 0);
        return download;
    }
    CloseHandle(thread);
    return download;
}

} // namespace lq
