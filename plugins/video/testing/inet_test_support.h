// Handlers and peers for the HTTP worker's tests: a sink that gathers the
// body (and can answer short, refuse its end or pause), a result handler the
// test waits on, and the python3 peer of plugins/video/testing started on
// 127.0.0.1 (over TLS with a certificate of the test CA when asked).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "plugins/video/inet/http/manager.h"

namespace inet_test {

// Polls cond every 20 ms; false after seconds.
inline bool waitFor(const std::function<bool()>& cond, double seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class Sink : public inet::IGetData {
public:
    uint64_t Write(const void* data, uint64_t size, bool& pause) override {
        std::lock_guard lock(m_lock);
        if (pauseNext) {
            pauseNext = false;
            pause = true;
            paused = true;
            return 0;
        }
        m_body.append(static_cast<const char*>(data), size);
        return shortWrite ? size - 1 : size;
    }
    bool Finish() override { return finishAnswer; }
    std::string body() {
        std::lock_guard lock(m_lock);
        return m_body;
    }
    std::atomic<bool> shortWrite{false};
    std::atomic<bool> finishAnswer{true};
    std::atomic<bool> pauseNext{false};
    std::atomic<bool> paused{false};

private:
    std::mutex m_lock;
    std::string m_body;
};

class Waiter : public inet::ResultHandler, public inet::InfoHandler {
public:
    void OnResult(const inet::Result& result) override {
        std::lock_guard lock(m_lock);
        m_result = result;
        m_results++;
        m_done.notify_all();
    }
    void OnInfo(const inet::Response&) override { infos++; }
    // The result, or a kind -100 record after 60 s.
    inet::Result wait(double seconds = 60) {
        std::unique_lock lock(m_lock);
        if (!m_done.wait_for(lock, std::chrono::duration<double>(seconds),
                             [&] { return m_result.has_value(); })) {
            inet::Result none;
            none.kind = -100;
            none.message = "no result in time";
            return none;
        }
        return *m_result;
    }
    bool done() {
        std::lock_guard lock(m_lock);
        return m_result.has_value();
    }
    int results() {
        std::lock_guard lock(m_lock);
        return m_results;
    }
    std::atomic<int> infos{0};

private:
    std::mutex m_lock;
    std::condition_variable m_done;
    std::optional<inet::Result> m_result;
    int m_results = 0;
};

// One request with its handlers, kept together until the result.
struct Exchange {
    std::shared_ptr<Sink> sink = std::make_shared<Sink>();
    std::shared_ptr<Waiter> waiter = std::make_shared<Waiter>();
    inet::Request request;
    explicit Exchange(std::string url, int32_t method = 0) {
        request.url = std::move(url);
        request.method = method;
        request.get_data = sink;
        request.result = waiter;
        request.info = waiter;
    }
    inet::Result run(uint32_t delay_ms = 0) {
        if (!inet::TheManager().Submit(request, delay_ms)) {
            inet::Result refused;
            refused.kind = -200;
            return refused;
        }
        return waiter->wait();
    }
};

// The python3 peer; its request log holds one head per request.
class Peer {
public:
    Peer(const kvtest::tempFolder& folder, const std::string& cert = {}, const std::string& key = {});
    unsigned port() const { return m_server->port(); }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port()) + path;
    }
    // Request heads in arrival order.
    std::vector<std::string> requests() const;

private:
    std::string m_log;
    std::unique_ptr<kvtest::scriptedServer> m_server;
};

} // namespace inet_test
