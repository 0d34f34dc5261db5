// The HTTP manager: the queue, the worker thread over libcurl's multi and
// share handles, the cookie file kept by the worker, the cookie commands,
// and the start and stop hooks.
#include "plugins/video/inet/http/manager.h"

#include <curl/curl.h>
#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <boost/signals2/signal.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "plugins/video/core/files.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/log/log_levels.h"
#include "plugins/video/inet/http/cookies.h"
#include "plugins/video/inet/http/curl_binding.h"
#include "plugins/video/inet/http/transfer.h"
#include "sdk/service/component.h"
#include "sdk/service/initquit.h"

namespace inet {

Form::~Form() {
    if (first) SystemCurl().formfree(first);
}

namespace {

using Clock = std::chrono::steady_clock;
using util::log::Logger;
using util::log::Severity;

// How long quit waits for the worker, and a cookie command for its answer.
constexpr auto kStopBound = std::chrono::seconds(10);
// The longest wait of one worker step for socket activity.
constexpr int kPollMs = 50;
// The largest cookie file read.
constexpr uint32_t kMaxCookiesFile = 104857600;

struct TestHooks {
    std::mutex lock; // guards both lists
    std::vector<std::string> connect_to;
    std::string ca_file;
};
TestHooks& test_hooks() {
    // Never destroyed: a worker still running at exit reads it every step.
    static TestHooks* hooks = new TestHooks;
    return *hooks;
}

// The name of a header line for the log, without what follows a control
// character: the value may be a secret.
std::string HeaderNameForLog(const std::string& line) {
    std::string name = line.substr(0, line.find(':'));
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (!IsHeaderText(std::string_view(name).substr(i, 1))) {
            name.resize(i);
            break;
        }
    }
    return name;
}

// The one place the worker's requests are built from what callers, pages and
// settings gave: a header text holding a control character (a line break
// would add lines of its own to the request) is dropped with a log line.
void DropUnsafeHeaderText(Task& task) {
    const auto drop = [&](std::string& value, const char* what) {
        if (IsHeaderText(value)) return;
        Logger(Severity::warning) << "dropped the " << what << " of a request to "
                                  << transfer::MaskUrlUserInfo(task.url) << ": it holds a control character";
        value.clear();
    };
    drop(task.user_agent, "User-Agent");
    drop(task.referer, "Referer");
    drop(task.range, "Range");
}

// A cookie command and the caller waiting for it.
struct CookieCommand {
    enum class What { clear, flush, reload } what;
    std::promise<void> done;
};

struct Entry {
    Clock::time_point made;
    uint32_t delay_ms;
    std::shared_ptr<Task> task;
    std::shared_ptr<CookieCommand> command;

    // A delay of 2^31 ms or more reads as negative, and so is due at once.
    bool due(Clock::time_point now) const {
        const int64_t delay_ns = int64_t(int32_t(delay_ms)) * 1000000;
        return delay_ms == 0 ||
               delay_ns < std::chrono::duration_cast<std::chrono::nanoseconds>(now - made).count();
    }
    int64_t remaining_ms(Clock::time_point now) const {
        const auto left = made + std::chrono::milliseconds(int32_t(delay_ms)) - now;
        return std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1);
    }
};

// The identity of the cookie file as the worker last left it; a different
// one means somebody else wrote the file since.
struct FileIdentity {
    bool exists = false;
    ino_t inode = 0;
    int64_t mtime_ns = 0;
    off_t size = 0;
    bool operator==(const FileIdentity&) const = default;
};
FileIdentity identity_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true, st.st_ino, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, st.st_size};
}

// The cookie file of the shared store, kept by the worker: read into the
// store the first time a task names it, written back after transfers. A
// transfer's handle never writes the file itself, so an outside write
// (the cookie editor) is not overwritten by a handle's clean-up before it is
// reloaded. Worker thread.
class CookieJar {
public:
    explicit CookieJar(CURLSH* share) {
        const CurlApi& curl = Curl();
        m_easy = curl.easy_init();
        if (m_easy && share) curl.easy_setopt(m_easy, CURLOPT_SHARE, share);
        if (m_easy) curl.easy_setopt(m_easy, CURLOPT_COOKIEFILE, "");
    }
    ~CookieJar() {
        if (m_easy) Curl().easy_cleanup(m_easy);
    }

    void use(const std::string& path) {
        if (path.empty() || path == m_loaded) return;
        load(path);
    }
    void clear() {
        if (m_easy) Curl().easy_setopt(m_easy, CURLOPT_COOKIELIST, "ALL");
    }
    // Writes the store, unless the file changed since the worker last read
    // or wrote it: that outside write waits for its reload.
    void flush(const std::string& path) {
        if (path.empty() || !m_easy) return;
        if (path == m_loaded && identity_of(path) != m_identity) {
            Logger(Severity::debug) << "cookies: " << path << " changed outside, not overwritten";
            return;
        }
        const CurlApi& curl = Curl();
        curl_slist* list = nullptr;
        std::vector<Cookie> cookies;
        if (curl.easy_getinfo(m_easy, CURLINFO_COOKIELIST, &list) == CURLE_OK) {
            for (curl_slist* at = list; at; at = at->next) {
                try {
                    cookies.push_back(ParseCookieLine(at->data));
                } catch (const std::logic_error& e) {
                    Logger(Severity::warning) << "cookies: " << e.what();
                }
            }
            if (list) curl.slist_free_all(list);
        }
        std::string text = WriteCookiesTxt(cookies);
        if (path == m_loaded && m_identity.exists && text == m_written) return;
        const std::string error = ReplaceCookiesFile(path, text);
        if (!error.empty()) {
            Logger(Severity::warning) << "failed to write cookies: " << error;
            return;
        }
        m_loaded = path;
        m_identity = identity_of(path);
        m_written = std::move(text);
    }
    void reload(const std::string& path) {
        clear();
        m_loaded.clear();
        if (path.empty()) return;
        load(path);
        flush(path);
    }

private:
    // The file's lines go to the engine one by one; a line that does not
    // read is logged and skipped.
    void load(const std::string& path) {
        m_loaded = path;
        m_identity = identity_of(path);
        m_written.clear();
        if (!m_easy || !m_identity.exists) return;
        std::string text;
        const int32_t status = util::ReadWholeFile(text, path, kMaxCookiesFile);
        if (status != 0) {
            Logger(Severity::warning) << "failed to read cookies from " << path;
            return;
        }
        std::vector<Cookie> cookies;
        std::vector<std::string> errors;
        ReadCookiesTxt(text, cookies, errors);
        for (const auto& error : errors)
            Logger(Severity::warning) << "cookies: " << error;
        const CurlApi& curl = Curl();
        for (const auto& cookie : cookies) {
            const std::string line = FormatCookieLine(cookie);
            curl.easy_setopt(m_easy, CURLOPT_COOKIELIST, line.c_str());
        }
    }

    CURL* m_easy = nullptr;
    std::string m_loaded;
    std::string m_written; // the text last written, to skip rewriting it
    FileIdentity m_identity;
};

} // namespace

class ManagerImpl : public Manager {
public:
    bool IsRunning() override { return m_running.load(); }
    bool Submit(const Request& request, uint32_t delay_ms) override;
    void SetVerbose(int32_t verbose) override { util::log::SetLibcurlVerbose(verbose != 0); }
    void AddTaskDefaults(std::function<void(Task&)> defaults) override {
        std::lock_guard lock(m_defaultsLock);
        m_defaults.push_back(std::move(defaults));
    }
    void ClearCookies() override { cookieAction(CookieCommand::What::clear); }
    void FlushCookies() override { cookieAction(CookieCommand::What::flush); }
    void ReloadCookies() override {
        if (cookieAction(CookieCommand::What::reload)) m_reloaded();
    }
    boost::signals2::connection ConnectCookiesReloaded(std::function<void()> handler, At at) override {
        return m_reloaded.connect(std::move(handler),
                                  at == At::front ? boost::signals2::at_front : boost::signals2::at_back);
    }

    void Wake() override {
        std::lock_guard lock(m_queueLock);
        wakeLocked();
    }

    void start();
    void stop();

private:
    std::shared_ptr<Task> makeTask(const Request& request);
    bool cookieAction(CookieCommand::What what);
    void wakeLocked();
    void spawnLocked();
    void run();
    void startTask(const std::shared_ptr<Task>& task);
    void runCommand(const Entry& entry);
    void finish(CURL* easy, Result result);
    void pollStep(int timeout_ms);

    boost::signals2::signal<void()> m_reloaded;
    std::mutex m_queueLock; // guards m_queue, m_multi and the quit request
    std::deque<Entry> m_queue;
    CURLM* m_multi = nullptr;
    std::mutex m_defaultsLock; // guards m_defaults; taken after m_queueLock
    std::vector<std::function<void(Task&)>> m_defaults;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_quit{false};
    bool m_spawned = false; // the worker of this run exists; guarded by m_queueLock
    std::thread m_thread;
    std::future<void> m_ended;

    // Worker thread only.
    std::string m_loadError; // why no libcurl could be had
    transfer::Context m_context;
    std::map<CURL*, std::shared_ptr<Task>> m_inFlight;
    std::map<CURL*, std::shared_ptr<curl_slist>> m_connectTo;
    std::unique_ptr<CookieJar> m_jar;
};

std::shared_ptr<Task> ManagerImpl::makeTask(const Request& request) {
    auto task = std::make_shared<Task>();
    task->method = request.method;
    task->url = request.url;
    task->referer = request.referer;
    task->user_agent = request.user_agent;
    task->range = request.range;
    task->zero_speed_timeout = request.zero_speed_timeout;
    task->max_speed = request.max_speed;
    task->accept_encoding = request.accept_encoding;
    task->proxy_type = request.proxy_type;
    task->proxy_server = request.proxy_server;
    task->proxy_port = request.proxy_port;
    task->proxy_user = request.proxy_user;
    task->proxy_password = request.proxy_password;
    task->cookies = request.cookies;
    if (!request.headers.empty()) {
        curl_slist* list = nullptr;
        // Always the system library's list: an outside library only reads it.
        const SystemCurlCalls& lists = SystemCurl();
        for (const auto& line : request.headers) {
            if (!IsHeaderText(line)) {
                Logger(Severity::warning)
                    << "dropped the header line \"" << HeaderNameForLog(line) << "\" of a request to "
                    << transfer::MaskUrlUserInfo(request.url) << ": it holds a control character";
                continue;
            }
            list = lists.slist_append(list, line.c_str());
        }
        if (list) task->header_list.reset(list, lists.slist_free_all);
    }
    task->prepare = request.prepare;
    task->tune = request.tune;
    task->progress = request.progress;
    task->has_progress = request.progress != nullptr;
    for (const auto& cancel : request.cancel)
        task->cancel.push_back(cancel);
    task->result = request.result;
    task->info = request.info;
    task->post_data = request.post_data;
    task->get_data = request.get_data;
    task->form = request.form;
    task->verbose = util::log::LibcurlVerbose() ? 1 : 0;
    return task;
}

bool ManagerImpl::Submit(const Request& request, uint32_t delay_ms) {
    if (!m_running.load()) return false;
    std::lock_guard lock(m_queueLock);
    std::shared_ptr<Task> task;
    try {
        task = makeTask(request);
    } catch (const std::runtime_error& e) {
        // The system libcurl is missing: the request's own headers cannot
        // be built.
        Logger(Severity::error) << e.what();
        return false;
    }
    {
        std::lock_guard defaults(m_defaultsLock);
        for (const auto& apply : m_defaults)
            apply(*task);
    }
    DropUnsafeHeaderText(*task);
    if (task->user_agent.empty()) task->user_agent = kDefaultUserAgent;
    m_queue.push_back(Entry{Clock::now(), delay_ms, std::move(task), nullptr});
    spawnLocked();
    wakeLocked();
    return true;
}

void ManagerImpl::wakeLocked() {
    if (!m_multi) return;
    if (auto wakeup = CurlMultiWakeup()) wakeup(m_multi);
}

bool ManagerImpl::cookieAction(CookieCommand::What what) {
    if (!m_running.load()) return false;
    auto command = std::make_shared<CookieCommand>();
    command->what = what;
    auto done = command->done.get_future();
    {
        std::lock_guard lock(m_queueLock);
        // The task carries the cookie file that the task defaults give.
        auto task = std::make_shared<Task>();
        {
            std::lock_guard defaults(m_defaultsLock);
            for (const auto& apply : m_defaults)
                apply(*task);
        }
        m_queue.push_back(Entry{Clock::now(), 0, std::move(task), command});
        spawnLocked();
        wakeLocked();
    }
    if (done.wait_for(kStopBound) != std::future_status::ready) {
        Logger(Severity::warning) << "cookie command timed out";
        return false;
    }
    try {
        done.get();
    } catch (const std::future_error&) {
        // The worker stopped before it took the command.
        return false;
    }
    return true;
}

void ManagerImpl::startTask(const std::shared_ptr<Task>& task) {
    if (auto prepare = task->prepare.lock(); prepare && !prepare->OnPrepare()) {
        Result result;
        result.kind = 2;
        if (auto handler = task->result.lock()) handler->OnResult(result);
        return;
    }
    const auto fail = [&](const char* message) {
        Result result;
        result.kind = 1;
        result.message = message;
        if (auto handler = task->result.lock()) handler->OnResult(result);
    };
    if (!m_multi) return fail(m_loadError.empty() ? "Program error" : m_loadError.c_str());
    m_jar->use(task->cookie_file);
    std::shared_ptr<curl_slist> connect_to;
    if (!transfer::SetUp(*task, m_context, connect_to)) return fail("Request initialization error");
    CURL* easy = static_cast<CURL*>(task->easy);
    if (Curl().multi_add_handle(m_multi, easy) != CURLM_OK) {
        Curl().easy_cleanup(easy);
        task->easy = nullptr;
        return fail("Request initialization error");
    }
    m_inFlight[easy] = task;
    if (connect_to) m_connectTo[easy] = std::move(connect_to);
}

void ManagerImpl::runCommand(const Entry& entry) {
    const std::string& path = entry.task->cookie_file;
    if (!m_jar) {
        // No libcurl: the caller hears of a failed command at once.
        entry.command->done.set_exception(
            std::make_exception_ptr(std::future_error(std::future_errc::broken_promise)));
        return;
    }
    switch (entry.command->what) {
    case CookieCommand::What::clear:
        m_jar->clear();
        m_jar->flush(path);
        break;
    case CookieCommand::What::flush:
        m_jar->use(path);
        m_jar->flush(path);
        break;
    case CookieCommand::What::reload:
        m_jar->reload(path);
        break;
    }
    entry.command->done.set_value();
}

void ManagerImpl::finish(CURL* easy, Result result) {
    auto found = m_inFlight.find(easy);
    std::shared_ptr<Task> task = found->second;
    m_inFlight.erase(found);
    Curl().multi_remove_handle(m_multi, easy);
    Curl().easy_cleanup(easy);
    task->easy = nullptr;
    m_connectTo.erase(easy);
    // Cookies the transfer received reach the file at once.
    m_jar->flush(task->cookie_file);
    if (auto handler = task->result.lock()) handler->OnResult(result);
}

void ManagerImpl::pollStep(int timeout_ms) {
    const CurlApi& curl = Curl();
    // Cancel conditions, in map order; a condition that went counts as true.
    for (auto it = m_inFlight.begin(); it != m_inFlight.end();) {
        CURL* easy = it->first;
        Task& task = *it->second;
        ++it;
        // A transfer whose body sink went (a read stopped at its size
        // limit, a provider destroyed) is removed with its connection,
        // also while paused, when no write call would notice.
        if (task.method != 2 && task.get_data.expired()) {
            finish(easy, transfer::PartialResult(task, 1, "Write error"));
            continue;
        }
        for (std::size_t i = 0; i < task.cancel.size(); ++i) {
            auto handler = task.cancel[i].lock();
            if (!handler || handler->IsCanceled()) {
                finish(easy, transfer::PartialResult(task, int32_t(3 + i), {}));
                break;
            }
        }
    }
    curl.multi_poll(m_multi, nullptr, 0, timeout_ms, nullptr);
    int running = 0;
    while (curl.multi_perform(m_multi, &running) == CURLM_CALL_MULTI_PERFORM) {
    }
    int left = 0;
    while (CURLMsg* message = curl.multi_info_read(m_multi, &left)) {
        CURL* easy = message->easy_handle;
        auto found = m_inFlight.find(easy);
        if (found == m_inFlight.end()) {
            curl.multi_remove_handle(m_multi, easy);
            continue;
        }
        const bool done = message->msg == CURLMSG_DONE;
        const CURLcode code = done ? message->data.result : CURLE_OK;
        Result result = transfer::Classify(*found->second, done, code);
        finish(easy, std::move(result));
    }
}

void ManagerImpl::run() {
    ::pthread_setname_np(::pthread_self(), "deridod-http");
    const CurlApi* library = nullptr;
    try {
        library = &Curl();
    } catch (const std::runtime_error& e) {
        // Every task of this run fails with the reason; the plug-in's other
        // work goes on.
        m_loadError = e.what();
        Logger(Severity::error) << m_loadError;
    }
    static const CurlApi kNone{};
    const CurlApi& curl = library ? *library : kNone;
    CURLM* multi = library ? curl.multi_init() : nullptr;
    CURLSH* share = library ? curl.share_init() : nullptr;
    m_context = {};
    if (share) {
        for (curl_lock_data data : {CURL_LOCK_DATA_COOKIE, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
            const bool shared = curl.share_setopt(share, CURLSHOPT_SHARE, data) == CURLSHE_OK;
            if (data == CURL_LOCK_DATA_COOKIE && shared) m_context.cookie_sharing = true;
        }
    }
    m_context.share = share;
    if (library) m_jar = std::make_unique<CookieJar>(share);
    {
        std::lock_guard lock(m_queueLock);
        m_multi = multi;
    }
    while (!m_quit.load()) {
        {
            std::lock_guard hooks(test_hooks().lock);
            m_context.connect_to = test_hooks().connect_to;
            m_context.ca_file = test_hooks().ca_file;
        }
        std::vector<Entry> due;
        int timeout = kPollMs;
        {
            std::lock_guard lock(m_queueLock);
            const auto now = Clock::now();
            for (auto it = m_queue.begin(); it != m_queue.end();) {
                if (it->due(now)) {
                    due.push_back(std::move(*it));
                    it = m_queue.erase(it);
                } else {
                    timeout = int(std::min<int64_t>(timeout, it->remaining_ms(now)));
                    ++it;
                }
            }
        }
        for (const auto& entry : due) {
            if (entry.command)
                runCommand(entry);
            else
                startTask(entry.task);
        }
        if (!multi) {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
            continue;
        }
        pollStep(due.empty() ? timeout : 0);
    }
    while (!m_inFlight.empty()) {
        CURL* easy = m_inFlight.begin()->first;
        finish(easy, transfer::PartialResult(*m_inFlight.begin()->second, 1, "Shutting down"));
    }
    {
        std::lock_guard lock(m_queueLock);
        m_multi = nullptr;
    }
    m_jar.reset();
    if (share) curl.share_cleanup(share);
    if (multi) curl.multi_cleanup(multi);
}

void ManagerImpl::start() {
    if (m_running.load()) return;
    // A worker left running at the last stop still owns the worker state.
    if (m_ended.valid() && m_ended.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        Logger(Severity::error) << "HTTP worker of the last run still running; not started again";
        return;
    }
    {
        std::lock_guard lock(m_queueLock);
        m_quit.store(false);
    }
    m_running.store(true);
}

// The worker starts with the first request or cookie command of a run, not
// with the run: until then nothing opens libcurl.
void ManagerImpl::spawnLocked() {
    if (m_spawned || m_quit.load()) return;
    m_spawned = true;
    std::promise<void> ended;
    m_ended = ended.get_future();
    m_thread = std::thread([this, ended = std::move(ended)]() mutable {
        run();
        ended.set_value();
    });
}

void ManagerImpl::stop() {
    if (!m_running.load()) return;
    m_running.store(false);
    bool spawned = false;
    {
        std::lock_guard lock(m_queueLock);
        m_quit.store(true);
        wakeLocked();
        spawned = m_spawned;
        m_spawned = false;
    }
    // The worker's steps are bounded by its poll; only a handler that never
    // returns keeps it. Such a thread is left to run out, never killed.
    if (spawned) {
        if (m_ended.wait_for(kStopBound) == std::future_status::ready) {
            m_thread.join();
        } else {
            Logger(Severity::error) << "HTTP worker did not stop within 10 s; left running";
            m_thread.detach();
        }
    }
    std::lock_guard lock(m_queueLock);
    m_queue.clear();
}

namespace {
ManagerImpl& impl() {
    // Never destroyed: a worker left running at quit still refers to it.
    static service_impl_single_t<ManagerImpl>* manager = new service_impl_single_t<ManagerImpl>();
    return *manager;
}
} // namespace

Manager& TheManager() {
    return impl();
}
void StartManager() {
    impl().start();
}
void StopManager() {
    impl().stop();
}

void SetTestNetworkHooks(std::vector<std::string> connect_to, std::string ca_file) {
    std::lock_guard lock(test_hooks().lock);
    test_hooks().connect_to = std::move(connect_to);
    test_hooks().ca_file = std::move(ca_file);
}

namespace {

service_factory_single_ref_t<Manager> g_manager_factory(TheManager());

class ManagerInit : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override {
        if (stage == 40) StartManager();
    }
};
service_factory_single_t<ManagerInit> g_manager_init;

class TestNetworkHooksImpl : public TestNetworkHooks {
public:
    void Set(const std::vector<std::string>& connect_to, const std::string& ca_file) override {
        SetTestNetworkHooks(connect_to, ca_file);
    }
};
service_factory_single_t<TestNetworkHooksImpl> g_test_hooks;

class ManagerFree : public initquit {
public:
    void on_quit() override { StopManager(); }
};
service_factory_single_t<ManagerFree> g_manager_free;

} // namespace

} // namespace inet
