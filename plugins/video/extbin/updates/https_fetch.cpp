// A waited-for GET over the HTTP worker.
#include "plugins/video/extbin/updates/https_fetch.h"

#include <condition_variable>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <strings.h>

#include "plugins/video/core/abort.h"
#include "plugins/video/inet/http/curl_binding.h"
#include "plugins/video/inet/http/manager.h"
#include "sdk/service/exceptions.h"

namespace extbin {

namespace {

class Exchange final : public inet::IGetData, public inet::ResultHandler, public inet::TuneHandler {
public:
    Exchange(const FetchSink& sink, bool https_only) : m_sink(sink), m_https_only(https_only) {}

    uint64_t Write(const void* data, uint64_t size, bool&) override {
        return m_sink(static_cast<const char*>(data), static_cast<std::size_t>(size)) ? size : 0;
    }
    bool Finish() override { return true; }
    bool OnTune(void* easy) override {
        if (!m_https_only) return true;
        // The handle is the bound library's, so is the call.
        const inet::CurlApi& curl = inet::Curl();
        return curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
               curl.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
    }
    void OnResult(const inet::Result& result) override {
        std::lock_guard lock(m_lock);
        m_result = result;
        // The result names this sink: no reference to itself is kept.
        m_result->get_data.reset();
        m_result->post_data.reset();
        m_done.notify_all();
    }
    inet::Result Wait() {
        std::unique_lock lock(m_lock);
        m_done.wait(lock, [&] { return m_result.has_value(); });
        return *m_result;
    }

private:
    const FetchSink& m_sink;
    const bool m_https_only;
    std::mutex m_lock; // guards m_result
    std::condition_variable m_done;
    std::optional<inet::Result> m_result;
};

} // namespace

bool IsHttpsAddress(const std::string& url) {
    return url.size() > 8 && ::strncasecmp(url.c_str(), "https://", 8) == 0;
}

std::string FailureText(const inet::Result& result) {
    if (result.kind == 1 && !result.message.empty()) return result.message;
    return result.ToString();
}

std::string StatusLine(const inet::Response& response) {
    if (response.headers.empty()) return {};
    std::string line = response.headers.front();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

inet::Result Fetch(const std::string& url, const FetchSink& sink, const util::abort::Abort& abort,
                   const FetchOptions& options) {
    static const char* const kHttpsOnly = "only https addresses are accepted";
    abort.Check();
    if (options.https_only && !IsHttpsAddress(url)) throw std::runtime_error(kHttpsOnly);
    auto exchange = std::make_shared<Exchange>(sink, options.https_only);
    inet::Request request;
    request.url = url;
    request.get_data = exchange;
    request.result = exchange;
    request.tune = exchange;
    request.cancel.push_back(inet::CreateCancelByAbort(abort));
    if (options.timeout_ms > 0) request.cancel.push_back(inet::CancelByTimeout(options.timeout_ms));
    if (!inet::TheManager().Submit(request, 0)) throw std::runtime_error("the HTTP worker does not run");
    inet::Result result = exchange->Wait();
    if (result.kind == 3) throw tamberlyne_io::exception_aborted();
    if (options.https_only && result.kind == 1 && result.curl_code == CURLE_UNSUPPORTED_PROTOCOL)
        throw std::runtime_error(kHttpsOnly);
    return result;
}

} // namespace extbin
