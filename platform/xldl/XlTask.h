#pragma once
// One download of the engine: its description, its shared state, and its transfer, which only
// the engine's transfer thread touches.
#include "XlRecords.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

struct XlTaskOrder {
    std::string url;
    std::string saveFolder;
    std::string fileName;
    bool resume = true;
    std::vector<std::string> headers; // extra request headers, "Name: value"
    std::int64_t expectedSize = -1;
};

// What every transfer is started with; a copy is taken at each start.
struct XlTransferSettings {
    std::string userAgent = "KestrixDL/1.0";
    std::int64_t maxBytesPerSecond = 0;
    std::int32_t proxyMode = XlProxyDirect;
};

class XlTask {
public:
    XlTask(XlTaskHandle handle, XlTaskOrder order);
    ~XlTask();
    XlTask(const XlTask &) = delete;
    XlTask &operator=(const XlTask &) = delete;

    XlTaskHandle handle() const { return m_handle; }
    const XlTaskOrder &order() const { return m_order; }
    XlTaskOrder &order() { return m_order; } // only before the first start
    std::string dataPath() const { return tempPath(m_order.saveFolder, m_order.fileName, XlTempData); }
    static std::string tempPath(const std::string &folder, const std::string &fileName, XlTempKind kind);
    // URL, protocols (http and https only), redirects, user agent and proxy of a request.
    static void applyRequestOptions(CURL *easy, const std::string &url, const XlTransferSettings &settings);

    // Any thread.
    std::int32_t state() const { return m_state; }
    void setState(std::int32_t state) { m_state = state; }
    bool isActive() const { return m_state == XlStatePending || m_state == XlStateDownloading; }
    void fillInfo(XlTaskInfo *info) const;

    // Transfer thread only. begin() adds the transfer to multi; false: the task failed at once.
    bool begin(const XlTransferSettings &settings, CURLM *multi);
    // After curl reported the transfer done. False when it was restarted and runs on.
    bool complete(CURLcode result, CURLM *multi);
    void halt(CURLM *multi);
    void sampleSpeed(std::chrono::steady_clock::time_point now);
    CURL *easy() const { return m_easy; }

private:
    static size_t onHeader(char *data, size_t size, size_t count, void *user);
    static size_t onData(char *data, size_t size, size_t count, void *user);
    size_t header(const char *data, size_t bytes);
    size_t data(const char *data, size_t bytes);
    bool openData(bool keep);
    void endOfHeaders();
    void restartFromZero(CURLM *multi);
    void fail(std::int32_t code);
    void release(CURLM *multi);
    void setRange();

    const XlTaskHandle m_handle;
    XlTaskOrder m_order;
    std::atomic<std::int32_t> m_state{XlStateIdle};
    std::atomic<std::int32_t> m_error{0};
    std::atomic<std::int64_t> m_total{0};
    std::atomic<std::int64_t> m_downloaded{0};
    std::atomic<float> m_speed{0};
    std::atomic<bool> m_transferring{false};

    // Transfer thread only.
    CURL *m_easy = nullptr;
    curl_slist *m_headerList = nullptr;
    int m_fd = -1;
    std::int64_t m_resumeFrom = 0;
    bool m_accepted = false;    // the current answer's body is the file's data
    bool m_hasLocation = false; // the current answer names a redirect target
    bool m_restart = false;     // the answer asks for a fresh transfer from byte 0
    bool m_restarted = false;
    bool m_fileError = false;
    long m_failStatus = 0;
    std::int64_t m_contentLength = -1;
    std::int64_t m_rangeFirst = -1;
    std::int64_t m_rangeTotal = -1;
    std::chrono::steady_clock::time_point m_sampleTime;
    std::int64_t m_sampleBytes = 0;
};
