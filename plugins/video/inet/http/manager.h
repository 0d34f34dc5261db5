// The plug-in's one HTTP client: requests queued from any thread run on a
// single worker thread over libcurl's multi interface, with one share object
// for cookies, DNS answers and TLS sessions. The worker also runs the cookie
// commands, so they act on the store the transfers use.
//
// Threads: IsRunning, Submit, SetVerbose, AddTaskDefaults and the cookie
// commands from any thread but the worker's (a cookie command on the worker
// would wait for itself); every handler runs on the worker. The worker
// starts at start-up stage 40 and stops on quit, on the main thread.
#pragma once

#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugins/video/inet/http/request.h"
#include "sdk/service/service.h"

struct curl_slist;

namespace inet {

// The worker's copy of a request, filled by Submit and the task defaults.
struct Task {
    void* easy = nullptr; // the easy handle, once set up
    int32_t verbose = 0;
    int32_t method = 0;
    bool accept_encoding = true;
    std::string url;
    std::string referer;
    std::string user_agent;
    std::shared_ptr<curl_slist> header_list; // built from the request's headers
    std::string range;
    int32_t zero_speed_timeout = 0;
    int32_t max_speed = 0;
    int32_t proxy_type = 0;
    std::string proxy_server;
    int32_t proxy_port = 80;
    std::string proxy_user;
    std::string proxy_password;
    std::string doh_url;
    std::string cookie_file; // UTF-8 path; empty: cookies only in memory
    std::vector<std::string> cookies;
    // The caller's handlers, held weakly: a handler that went answers its
    // default (prepare and tune: true; a cancel entry: canceled; the sinks:
    // failure; the rest: not called).
    std::weak_ptr<PrepareHandler> prepare;
    std::weak_ptr<TuneHandler> tune;
    std::weak_ptr<ProgressHandler> progress;
    bool has_progress = false;
    std::vector<std::weak_ptr<CanceledHandler>> cancel;
    std::weak_ptr<ResultHandler> result;
    std::weak_ptr<InfoHandler> info;
    std::weak_ptr<IPostData> post_data;
    std::weak_ptr<IGetData> get_data;
    std::shared_ptr<Form> form;
    Response response;
    bool headers_done = false;
};

class Manager : public service_base {
    TAM_SERVICE_INTERFACE(Manager, service_base,
                          {0x8154EC77, 0x4D63, 0x4BAF, {0x93, 0xF8, 0x52, 0x6F, 0x84, 0x9A, 0xFF, 0x41}})
public:
    enum class At { front, back };

    // 3. Whether the worker runs.
    virtual bool IsRunning() = 0;
    // 4. Queues a copy of the request; the worker starts it once delay_ms
    // has passed. False, and nothing happens, while the worker does not run.
    virtual bool Submit(const Request& request, uint32_t delay_ms) = 0;
    // 5. The transfer log ("libcurl" channel) of requests submitted from now.
    virtual void SetVerbose(int32_t verbose) = 0;
    // 6. Runs on every new task after its request's fields, in registration
    // order, under the defaults lock.
    virtual void AddTaskDefaults(std::function<void(Task&)> defaults) = 0;
    // 7-9. Empty the cookie store; write it to the cookie file; read the
    // cookie file into a cleared store, then call the reloaded functions on
    // this thread. They block until the worker ran them, at most 10 s, and
    // do nothing while the worker does not run.
    virtual void ClearCookies() = 0;
    virtual void FlushCookies() = 0;
    virtual void ReloadCookies() = 0;
    // 10.
    virtual boost::signals2::connection ConnectCookiesReloaded(std::function<void()> handler, At at) = 0;
    // 11. Runs the worker's next step now instead of after its poll time, so
    // a paused transfer hears its progress call (and may resume) at once.
    // Any thread; nothing while the worker does not run.
    virtual void Wake() = 0;
};

// The user agent sent when neither the request nor the settings give one.
inline constexpr const char* kDefaultUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:125.0) Gecko/20100101 Firefox/125.0";

// The manager of the module, for its start and stop hooks and the tests.
Manager& TheManager();

// Starts the worker (stage 40) and stops it (quit). Main thread.
void StartManager();
void StopManager();

// The same hooks as a service, for test hosts that load the built module.
class TestNetworkHooks : public service_base {
    TAM_SERVICE_INTERFACE(TestNetworkHooks, service_base,
                          {0xCB575B52, 0xD773, 0x4294, {0xAD, 0x52, 0xDB, 0x53, 0xB7, 0x48, 0x2A, 0x37}})
public:
    // 3. As SetTestNetworkHooks.
    virtual void Set(const std::vector<std::string>& connect_to, const std::string& ca_file) = 0;
};

// What the tests map and trust, never a user setting: "host:port:addr:port"
// entries handed to libcurl's connect-to list, and a CA file trusted beside
// the system store. Applies to transfers set up afterwards. Any thread.
void SetTestNetworkHooks(std::vector<std::string> connect_to, std::string ca_file);

} // namespace inet
