// The smb:// file system: libsmbclient contexts on their own threads, the
// idle context pool, credentials, stats, listings and the read-only file.
#include "player/filesystems/net/smb_filesystem.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "player/filesystems/net/net_credentials.h"
#include "player/filesystems/net/smbclient_api.h"
#include "player/filesystems/net/timed_object_pool.h"
#include "sdk/service/console.h"
#include "sdk/service/exceptions.h"
#include "sdk/service/initquit.h"

namespace tamberlyne_io {

// What one call on a context hands back to its caller. Owned jointly by the
// caller and the context's thread, so an abandoned call writes nowhere else.
struct smb_result {
    // What it means depends on the job: a return code, a byte count or, for an open, the file
    // handle as a number. Below 0 is a failure in each case.
    long long value = 0;
    // The errno, copied by the job right after the failing call. errno is separate for each
    // thread, so the caller could not read it from its own.
    int error = 0;
    struct stat st {};
    std::vector<char> data;
    struct entry {
        std::string name;
        // Filled when the folder is listed without stats; st is filled when it is listed with
        // them. The other one keeps its zero value.
        unsigned type = 0;
        struct stat st {};
    };
    std::vector<entry> entries;
};

using smb_job = std::function<void(SMBCCTX*, smb_result&)>;

namespace {

// Copied by each context when it is made. Contexts already open or waiting in the pool keep the
// time-out they started with.
std::atomic<int> g_timeout_ms{5000};
// The start of 1970 counted in 100-nanosecond steps from the start of 1601: 11644473600 seconds
// times 10000000.
constexpr uint64_t filetime_1970 = 116444736000000000ull;
constexpr uint32_t attr_item = attr_readonly | attr_network;          // 0x21
// attr_remote is among the valid bits but not among the set ones, so the stats state that an item
// is not remote instead of leaving it open.
constexpr uint32_t attr_item_valid = attr_item | attr_remote;         // 0x31

// Declared ahead of the class because the constructor registers it, while its body needs the
// finished class to call fill_auth.
void smb_auth(SMBCCTX* c, const char*, const char*, char* workgroup, int workgroup_size, char* user,
              int user_size, char* password, int password_size);

// The library keeps per-call memory frames in globals unless its thread
// support is set up, which the installed build does not export: its calls
// run one at a time, whichever context's thread makes them.
std::mutex& library_lock() {
    static std::mutex lock;
    return lock;
}

// Whether a network interface is up with an address. libsmbclient ends the
// whole process (exit) when making a context finds none, so no context is
// made then.
bool network_interface_up() {
    // Stops at the first interface that is up with an IPv4 or IPv6 address and a netmask; entries
    // of other address families do not count. A failing getifaddrs is taken as no network.
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool up = false;
    for (const ifaddrs* i = list; i && !up; i = i->ifa_next)
        up = (i->ifa_flags & IFF_UP) && i->ifa_addr && i->ifa_netmask &&
             (i->ifa_addr->sa_family == AF_INET || i->ifa_addr->sa_family == AF_INET6);
    ::freeifaddrs(list);
    return up;
}

} // namespace

// One libsmbclient context and the thread that runs its calls.
class smb_context {
public:
    // Builds and initializes the context on the caller's thread under the library lock, then
    // starts the thread that makes the later calls. Each explicit throw here comes before the
    // thread exists, so there is nothing to join.
    smb_context(std::string user, std::string password) : state_(std::make_shared<state>()) {
        state_->user = std::move(user);
        state_->password = std::move(password);
        state_->timeout_ms = g_timeout_ms.load();
        std::lock_guard<std::mutex> library(library_lock());
        if (!network_interface_up()) throw exception_io("No network interface is up");
        SMBCCTX* c = smbclient().smbc_new_context();
        if (!c) throw std::runtime_error("couldn't initialize SMB context");
        // The library keeps a raw pointer to the state. It stays valid because the thread holds a
        // share of the state until after it has freed the context.
        smbclient().smbc_setOptionUserData(c, state_.get());
        smbclient().smbc_setFunctionAuthDataWithContext(c, smb_auth);
        smbclient().smbc_setTimeout(c, state_->timeout_ms);
        // Without this a refused login could end as an anonymous session; with it the failure
        // reaches the caller as an error.
        smbclient().smbc_setOptionNoAutoAnonymousLogin(c, 1);
        smbclient().smbc_setOptionUseKerberos(c, 0);
        smbclient().smbc_setOptionFallbackAfterKerberos(c, 1);
        smbclient().smbc_setDebug(c, 0);
        if (!smbclient().smbc_init_context(c)) {
            // No thread owns the context yet, so it is freed here, still under the library lock.
            smbclient().smbc_free_context(c, 1);
            throw std::runtime_error("couldn't initialize SMB context");
        }
        state_->ctx = c;
        // The thread gets its own share of the state and no pointer to this object, so it can
        // finish an abandoned call after the object is gone.
        thread_ = std::thread([s = state_] { run(s); });
    }

    // An idle thread is woken and joined. Before it ends it takes the library lock to free its
    // context, so the join can wait for another context's call to finish.
    ~smb_context() {
        bool busy;
        {
            std::lock_guard<std::mutex> guard(state_->lock);
            state_->stopping = true;
            // The job stays set from the moment it is posted until it has finished, so one not yet
            // picked up counts as busy too.
            busy = state_->job != nullptr;
        }
        state_->wake.notify_all();
        // A call still running was abandoned: its thread ends on its own.
        if (busy) thread_.detach();
        else thread_.join();
    }

    // Runs the job on the context's thread. An abort ends the wait with
    // exception_aborted, a call that outlives the time-out with
    // exception_io_net_timeout; the context is then unusable.
    std::shared_ptr<smb_result> call(smb_job job, abort_callback& abort) {
        // There is one job slot and broken_ has no lock, so a context serves one caller at a time.
        // The pool and the open file see to that by handing the context around as a unique_ptr.
        if (abort.is_aborting()) throw exception_aborted();
        if (broken_) throw exception_io_net("SMB context lost after an interrupted call");
        auto result = std::make_shared<smb_result>();
        std::unique_lock<std::mutex> guard(state_->lock);
        state_->job = [job = std::move(job), result](SMBCCTX* c) { job(c, *result); };
        state_->done = false;
        state_->wake.notify_all();
        // Backstop for a call the library does not end itself.
        const auto limit = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(state_->timeout_ms * 2 + 1000);
        // With the default of 5000 ms the limit is 5000 * 2 + 1000 = 11000 ms. It counts from the
        // posting, so time the thread spends waiting for the library lock behind other contexts is
        // included.
        while (!state_->done) {
            // An abort does not signal this condition variable, so the wait wakes every 20 ms to
            // look at the token and the limit.
            state_->wake.wait_for(guard, std::chrono::milliseconds(20));
            if (state_->done) break;
            if (abort.is_aborting()) {
                // The job may still be running in the slot. Marking the context broken makes later
                // calls fail at the top instead of overwriting that job.
                broken_ = true;
                throw exception_aborted();
            }
            if (std::chrono::steady_clock::now() > limit) {
                broken_ = true;
                throw exception_io_net_timeout();
            }
        }
        // The library refuses a named user without a password before asking
        // the server.
        if (result->error == EINVAL && !state_->user.empty() && state_->password.empty()) result->error = EACCES;
        return result;
    }

private:
    // Shared by the context object and its thread. The lock guards job, done and stopping; user,
    // password and timeout_ms are set before the thread starts and do not change afterwards.
    struct state {
        std::mutex lock;
        std::condition_variable wake;
        // Set while a job is posted or running; empty means idle.
        std::function<void(SMBCCTX*)> job;
        bool done = false;
        bool stopping = false;
        SMBCCTX* ctx = nullptr;
        std::string user;
        std::string password;
        int timeout_ms = 5000;
    };

    // The thread's loop: wait for a job or the stop, run the job, report it done. A pending job is
    // looked at before the stop, so it is still carried out when the owner has already let go.
    static void run(std::shared_ptr<state> s) {
        std::unique_lock<std::mutex> guard(s->lock);
        for (;;) {
            s->wake.wait(guard, [&] { return s->stopping || s->job; });
            if (s->job) {
                // Runs from a copy so that s->job can stay set as the sign that the context is
                // busy.
                auto job = s->job;
                // The state lock is released for the length of the call; otherwise the caller
                // could not wake to notice an abort or the time-out, and the destructor would
                // block on it.
                guard.unlock();
                {
                    std::lock_guard<std::mutex> library(library_lock());
                    job(s->ctx);
                }
                guard.lock();
                // Cleared together with done under the lock. A caller that sees done may therefore
                // read the result and post the next job at once.
                s->job = nullptr;
                s->done = true;
                s->wake.notify_all();
                continue;
            }
            if (s->stopping) break;
        }
        guard.unlock();
        // Freeing the context is a library call like the others and has to wait its turn.
        std::lock_guard<std::mutex> library(library_lock());
        smbclient().smbc_free_context(s->ctx, 1);
        s->ctx = nullptr;
    }

    std::shared_ptr<state> state_;
    std::thread thread_;
    bool broken_ = false;

public:
    // Runs inside a library call, while the thread making that call holds the library lock. It is
    // a public static member because smb_auth, a free function, has no access to the private
    // state.
    static void fill_auth(SMBCCTX* c, char* user, int user_size, char* password, int password_size) {
        auto* s = static_cast<state*>(smbclient().smbc_getOptionUserData(c));
        if (!s) return;
        // snprintf cuts a name or password that is longer than the library's buffer and still ends
        // it with a null.
        std::snprintf(user, static_cast<std::size_t>(user_size), "%s", s->user.c_str());
        std::snprintf(password, static_cast<std::size_t>(password_size), "%s", s->password.c_str());
    }
};

namespace {

void smb_auth(SMBCCTX* c, const char*, const char*, char* workgroup, int workgroup_size, char* user,
              int user_size, char* password, int password_size) {
    (void)workgroup;
    (void)workgroup_size;
    // Server and share are not looked at: a context carries one account, settled when it was made.
    // The workgroup buffer is left as the library filled it.
    smb_context::fill_auth(c, user, user_size, password, password_size);
}

KV::timedObjectPool<smb_context>& smb_pool() {
    // The lock first, so that it outlives the contexts the pool destroys at
    // exit.
    static std::mutex& lock = library_lock();
    (void)lock;
    static KV::timedObjectPool<smb_context> pool;
    return pool;
}

service_factory_single_t<smb_filesystem, filesystem> g_smb_filesystem;
// Shuts the pool down at the player's quit stage, ahead of the destruction of statics. There is
// nothing to do at start, hence the null.
service_factory_single_t<initquit_from_functions, initquit> g_smb_pool_quit(nullptr, [] {
    smb_pool().shutdown();
});

// When this is false, out may still hold the parts of a URL of another scheme, so it must not be
// used.
bool parse_smb(const std::string& url, KV::urlParts& out) {
    return KV::parseUrl(url, "", out) && out.scheme == "smb";
}

// The URL libsmbclient is given: no account (that reaches it through the
// authentication callback).
std::string wire_url(const KV::urlParts& link) {
    std::string url = "smb://" + link.host;
    if (!link.port.empty()) url += ":" + link.port;
    url += link.path.empty() ? "/" : link.path;
    return url;
}

// Two console lines, then the exception kind of the errno.
[[noreturn]] void raise_error(int error, const std::string& text) {
    console_broadcast(("SMB error: " + text).c_str());
    char line[96];
    std::snprintf(line, sizeof line, "SMB error: nterror=00000000h errno=%d", error);
    console_broadcast(line);
    // Refused access is reported as a credentials failure, not as exception_io_denied, which in
    // this file stands for writes and for opening a folder. The text reaches the exception in the
    // default case alone.
    switch (error) {
    case EACCES:
    case EPERM: throw exception_io_net_credentials();
    case ENOENT: throw exception_io_not_found();
    case ETIMEDOUT: throw exception_io_net_timeout();
    default: throw exception_io_net(text.empty() ? std::strerror(error) : text.c_str());
    }
}

[[noreturn]] void raise_result(const smb_result& result) {
    raise_error(result.error, std::strerror(result.error));
}

// User and password for the link: from the URL; when the URL names a user
// without a password, the password saved for that user on the server; with
// no user, what is saved for the server.
std::pair<std::string, std::string> resolve_user(const KV::urlParts& link) {
    if (!link.user.empty()) {
        if (!link.password.empty()) return {link.user, link.password};
        KV::urlParts scope = link;
        // Saved entries are kept per server, so the path plays no part in the lookup.
        scope.path.clear();
        const auto saved = tlyn_net::net_credentials_lookup(scope);
        return {link.user, saved.password};
    }
    KV::urlParts server;
    server.scheme = "smb";
    server.host = link.host;
    const auto saved = tlyn_net::net_credentials_lookup(server);
    // Nothing saved gives an empty user and password, and the authentication callback then hands
    // the library two empty strings.
    if (saved.user.empty()) return {};
    return {saved.user, saved.password};
}

uint64_t filetime(time_t seconds) {
    // 0 gives 116444736000000000. The signed step keeps times before 1970 right: -1 wraps around
    // in the unsigned sum and comes out as 116444735990000000, one second earlier.
    return uint64_t(int64_t(seconds)) * 10000000ull + filetime_1970;
}

// Throws std::runtime_error for anything that is neither a file nor a directory; callers that can
// meet such items have to catch it. With a null name the hidden bit is not stated at all.
t_filestats2 stats_from_stat(const struct stat& st, const std::string* name) {
    t_filestats2 out;
    out.m_attribs = attr_item;
    out.m_attribs_valid = attr_item_valid;
    if (S_ISREG(st.st_mode)) out.m_size = uint64_t(st.st_size);
    else if (S_ISDIR(st.st_mode)) out.m_attribs |= attr_folder;
    else throw std::runtime_error("neither file nor directory");
    // Marked valid for files too, so that a missing folder bit reads as "not a folder" and not as
    // "unknown".
    out.m_attribs_valid |= attr_folder;
    out.m_timestamp = filetime(st.st_mtime);
    out.m_timestamp_created = filetime(st.st_ctime);
    // A leading dot marks an item as hidden. The test for an empty name matters for paths that end
    // in a slash, whose last component is empty.
    if (name) out.set_attrib(attr_hidden, !name->empty() && (*name)[0] == '.');
    return out;
}

// "/music/a.flac" gives "a.flac", "/music/" gives an empty string, and text without a slash comes
// back whole.
std::string last_component(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::unique_ptr<smb_context> connect_context(const std::string& url, abort_callback& abort) {
    KV::urlParts link;
    if (!parse_smb(url, link)) throw exception_io_net("Invalid SMB URL");
    if (link.host.empty()) throw zcl::exception_invalid_params();
    // The library is opened here, before credentials are looked up for a
    // share that could not be reached anyway.
    smbclient();
    // Looked at again because opening the library may have taken a while, and the steps that
    // follow may too.
    if (abort.is_aborting()) throw exception_aborted();
    auto [user, password] = resolve_user(link);
    return std::make_unique<smb_context>(std::move(user), std::move(password));
}

// Runs the job on a pooled context of the URL's share, or a fresh one; a
// network failure on a pooled context is repeated once on a fresh one. A
// context whose job succeeded goes back to the pool.
std::shared_ptr<smb_result> with_context(const std::string& url, const smb_job& job, abort_callback& abort,
                                         const std::function<void(smb_result&)>& check) {
    // URLs below the same share give the same key, so a listing, a stat and an open can follow
    // each other on one connection.
    const std::string key = smb_share_root_key(url);
    if (auto pooled = smb_pool().take(key)) {
        try {
            // The job is passed by copy because it may run a second time on a fresh context. Each
            // run gets a new smb_result, so nothing of the failed try is left over.
            auto result = pooled->call(job, abort);
            // The check runs on the caller's thread and throws for a failed job. Coming before
            // put, it keeps that context out of the pool; the unique_ptr destroys it instead.
            check(*result);
            smb_pool().put(key, std::move(pooled));
            return result;
        } catch (const exception_io_net&) {
        }
    }
    // An error from here on goes to the caller; there is no further try.
    auto context = connect_context(url, abort);
    auto result = context->call(job, abort);
    check(*result);
    smb_pool().put(key, std::move(context));
    return result;
}

void fail_negative(smb_result& result) {
    if (result.value < 0) raise_result(result);
}

} // namespace

// Fractions of a millisecond are cut off: 2.5 seconds become 2500. Contexts made from now on use
// the new value.
void smb_set_timeout(double seconds) { g_timeout_ms = int(seconds * 1000.0); }

// Cuts the path to its first component: "/music/a/b.flac" becomes "/music", and "/music" stays. A
// path that names no share ("", "/" or one starting with "//") becomes empty. Text that is no SMB
// URL is returned unchanged and serves as a key of its own.
std::string smb_share_root_key(const std::string& url) {
    KV::urlParts link;
    if (!parse_smb(url, link)) return url;
    std::string& path = link.path;
    if (path.size() < 2 || path[0] != '/' || path[1] == '/') path.clear();
    else {
        const std::size_t second = path.find('/', 1);
        if (second != std::string::npos) path.resize(second);
    }
    return link.toString();
}

std::string smb_server_root_url(const std::string& url) {
    KV::urlParts link;
    if (!parse_smb(url, link)) return {};
    if (!link.path.empty() && link.path != "/") return {};
    link.path = "/";
    return link.toString();
}

// ---- file ----

class file_smb : public file_v2, public stream_receive {
public:
    using t_service_interfaces = service_interface_list<file_v2, stream_receive>;

    // Takes over the context on which the handle was opened, since a handle means something on its
    // own context alone. While the file is open that context is out of the pool; the key is kept
    // to put it back later.
    file_smb(std::unique_ptr<smb_context> context, SMBCFILE* handle, t_filestats2 stats, std::string key)
        : context_(std::move(context)), handle_(handle), stats_(stats), key_(std::move(key)) {}

    // Closes the handle on the context's thread. The dummy token cannot abort, so the context's
    // time-out is what bounds the wait. Failures are swallowed because a destructor must not
    // throw. After fail() there is no context, and nothing is left to close.
    ~file_smb() {
        if (!context_) return;
        SMBCFILE* handle = handle_;
        try {
            abort_callback_dummy abort;
            auto result = context_->call(
                [handle](SMBCCTX* c, smb_result& r) {
                    r.value = smbclient().smbc_getFunctionClose(c)(c, handle);
                },
                abort);
            // A context goes back once its handle has closed properly; after a failed close it is
            // destroyed with this object.
            if (result->value == 0) smb_pool().put(key_, std::move(context_));
        } catch (...) {
        }
    }

    // The size as it was when the file was opened; seek takes it as its limit as well.
    t_filesize get_size(abort_callback&) override { return stats_.m_size; }
    t_filesize get_position(abort_callback& abort) override {
        if (abort.is_aborting()) throw exception_aborted();
        return position_;
    }
    void resize(t_filesize, abort_callback&) override { throw exception_io_denied(); }
    void write(const void*, std::size_t, abort_callback&) override { throw exception_io_denied(); }
    bool can_seek() override { return true; }
    bool get_content_type(zcl::string_base&) override { return false; }
    t_filetimestamp get_timestamp(abort_callback&) override { return stats_.m_timestamp; }
    bool is_remote() override { return stats_.is_remote(); }
    t_filestats2 get_stats2(uint32_t, abort_callback& abort) override {
        if (abort.is_aborting()) throw exception_aborted();
        return stats_;
    }
    // Goes back to the start on the same handle. It makes no new connection, so it cannot revive a
    // file whose context was dropped.
    void reopen(abort_callback& abort) override { seek(0, abort); }

    void seek(t_filesize position, abort_callback& abort) override {
        if (abort.is_aborting()) throw exception_aborted();
        // An earlier failure has dropped the context; from then on the file stays unusable and has
        // to be opened anew.
        if (!context_) throw exception_io_net();
        // Already there: no call to the server is made.
        if (position == position_) return;
        // The position right at the end is allowed, and a read from there returns 0 bytes.
        if (position > stats_.m_size) throw exception_io_seek_out_of_range();
        SMBCFILE* handle = handle_;
        std::shared_ptr<smb_result> result;
        try {
            result = context_->call(
                [handle, position](SMBCCTX* c, smb_result& r) {
                    r.value = smbclient().smbc_getFunctionLseek(c)(c, handle, off_t(position), SEEK_SET);
                    if (r.value < 0) r.error = errno;
                },
                abort);
        } catch (...) {
            // The call itself threw, so there is no errno to pass on; fail turns the 0 into EIO
            // unless the token was set.
            fail(abort, 0);
        }
        if (result->value < 0) {
            char line[128];
            std::snprintf(line, sizeof line, "SMB error: Seek error @ %llu/%llu", (unsigned long long)position,
                          (unsigned long long)stats_.m_size);
            console_broadcast(line);
            fail(abort, result->error);
        }
        position_ = position;
    }

    // Makes one read call and may return fewer bytes than asked for; 0 is the end of the file. The
    // bytes arrive in the result's own buffer first, because an abandoned read may still write
    // after the caller's buffer is gone.
    std::size_t receive(void* buffer, std::size_t count, abort_callback& abort) override {
        if (abort.is_aborting()) throw exception_aborted();
        if (!context_) throw exception_io_net();
        if (count == 0) return 0;
        if (count > 0xFFFFFFFFu) throw zcl::exception_invalid_params();
        SMBCFILE* handle = handle_;
        std::shared_ptr<smb_result> result;
        int error = 0;
        try {
            result = context_->call(
                [handle, count](SMBCCTX* c, smb_result& r) {
                    // The whole count is allocated up front, which is one reason why read() asks
                    // in pieces.
                    r.data.resize(count);
                    r.value = smbclient().smbc_getFunctionRead(c)(c, handle, r.data.data(), count);
                    if (r.value < 0) r.error = errno;
                },
                abort);
            error = result->error;
        } catch (const exception_io_net_timeout&) {
            error = ETIMEDOUT;
        } catch (...) {
            // An abort lands here too. It still comes out as exception_aborted, because fail looks
            // at the token before it uses the error.
            error = EIO;
        }
        // There is no result when the call threw, and a negative value when the library reported
        // the error.
        if (!result || result->value < 0) {
            char line[160];
            std::snprintf(line, sizeof line, "SMB error: Read error @ %llu+%llu/%llu",
                          (unsigned long long)position_, (unsigned long long)count,
                          (unsigned long long)stats_.m_size);
            console_broadcast(line);
            fail(abort, error);
        }
        std::memcpy(buffer, result->data.data(), std::size_t(result->value));
        // Moves along with the handle's own offset on the server side, by the bytes that really
        // came.
        position_ += uint64_t(result->value);
        return std::size_t(result->value);
    }

    // Repeats receive until the count is reached or the file ends. Asking for 2.5 MiB takes pieces
    // of at most 1 MiB (1 << 20 bytes). Between pieces the token is looked at and other contexts
    // get a turn at the library lock.
    std::size_t read(void* buffer, std::size_t count, abort_callback& abort) override {
        std::size_t total = 0;
        auto* bytes = static_cast<char*>(buffer);
        while (total < count) {
            const std::size_t got = receive(bytes + total, std::min<std::size_t>(count - total, 1 << 20), abort);
            if (got == 0) break;
            total += got;
        }
        return total;
    }

private:
    // The context goes; an abort stays an abort, anything else is the
    // error the call reported.
    [[noreturn]] void fail(abort_callback& abort, int error) {
        // Dropped first, so that the destructor does not try to close a handle on a context that
        // may be stuck.
        context_.reset();
        if (abort.is_aborting()) throw exception_aborted();
        raise_error(error ? error : EIO, std::strerror(error ? error : EIO));
    }

    // Null once a seek or a read has failed.
    std::unique_ptr<smb_context> context_;
    // Belongs to the library and goes with context_; used inside jobs alone.
    SMBCFILE* handle_;
    t_filestats2 stats_;
    std::string key_;
    t_filesize position_ = 0;
};

// ---- file system ----

bool smb_filesystem::is_our_path(const char* path) {
    return path && strncasecmp(path, "smb://", 6) == 0;
}

bool smb_filesystem::get_canonical_path(const char* path, zcl::string_base& out) {
    if (!is_our_path(path)) return false;
    KV::urlParts link;
    // The path is ours by its prefix even when it does not parse, so it is accepted and passed on
    // as it stands.
    if (!parse_smb(path, link)) {
        out.set_bounded(path);
        return true;
    }
    if (!link.password.empty()) {
        link.password.clear();
        const std::string root = smb_server_root_url(link.toString());
        // The temporary from toString lives until set_bounded has returned, so its pointer holds
        // for the call.
        out.set_bounded(root.empty() ? link.toString().c_str() : root.c_str());
        return true;
    }
    const std::string root = smb_server_root_url(path);
    out.set_bounded(root.empty() ? path : root.c_str());
    return true;
}

// Shows the address without user and password. Returns false for text that does not parse.
bool smb_filesystem::get_display_path(const char* path, zcl::string_base& out) {
    KV::urlParts link;
    if (!is_our_path(path) || !parse_smb(path, link)) return false;
    std::string text = link.scheme + "://" + link.host;
    if (!link.port.empty()) text += ":" + link.port;
    text += link.path;
    out.set_bounded(text.c_str());
    return true;
}

// Opens the file on a pooled context of the share or a fresh one and gives that context to the
// file object. with_context is not used because it would put the context back into the pool while
// the handle is still open on it.
void smb_filesystem::open(file_ptr& out, const char* path, t_open_mode mode, abort_callback& abort) {
    if (mode != open_mode_read) throw exception_io_denied();
    if (abort.is_aborting()) throw exception_aborted();
    KV::urlParts link;
    if (!parse_smb(path, link)) throw exception_io_net("Invalid SMB URL");
    const std::string url = wire_url(link);
    const std::string key = smb_share_root_key(path);
    // Captures the URL by value: an abandoned call may still run this after open has left.
    auto opener = [url](SMBCCTX* c, smb_result& r) {
        SMBCFILE* f = smbclient().smbc_getFunctionOpen(c)(c, url.c_str(), O_RDONLY, 0);
        if (!f) {
            r.error = errno;
            r.value = -1;
            return;
        }
        // The handle travels as a number and is turned back into a pointer below, once the check
        // has passed.
        r.value = reinterpret_cast<intptr_t>(f);
        if (smbclient().smbc_getFunctionFstat(c)(c, f, &r.st) < 0) {
            // Saved before the close, which may set errno itself.
            r.error = errno;
            smbclient().smbc_getFunctionClose(c)(c, f);
            r.value = -1;
        }
    };
    auto check = [&](smb_result& r) {
        // Opening a folder as a file is a refusal, not a network failure, so it brings no console
        // line and no second try.
        if (r.value < 0 && r.error == EISDIR) throw exception_io_denied();
        if (r.value < 0) {
            console_broadcast((std::string("SMB error: Open file error for: ") + path).c_str());
            raise_result(r);
        }
    };
    std::unique_ptr<smb_context> context = smb_pool().take(key);
    std::shared_ptr<smb_result> result;
    if (context) {
        try {
            result = context->call(opener, abort);
            check(*result);
        } catch (const exception_io_net&) {
            // Another try follows on a new connection, as the pooled one may have gone stale.
            // Exceptions of other kinds leave open from here.
            context.reset();
            result.reset();
        }
    }
    if (!result) {
        if (abort.is_aborting()) throw exception_aborted();
        context = connect_context(path, abort);
        result = context->call(opener, abort);
        check(*result);
    }
    auto* handle = reinterpret_cast<SMBCFILE*>(intptr_t(result->value));
    const std::string name = last_component(link.path);
    t_filestats2 stats;
    try {
        stats = stats_from_stat(result->st, &name);
    } catch (const std::runtime_error&) {
        // An item that is neither file nor directory is marked as a folder, so that the test below
        // refuses it.
        stats.m_attribs = attr_folder;
    }
    // The object is made before the folder test on purpose: when that throws, its destructor
    // closes the handle and returns the context to the pool.
    auto* impl = new service_impl_t<file_smb>(std::move(context), handle, stats, key);
    file_ptr file = impl;
    if (stats.is_folder()) throw exception_io_denied();
    out = file;
}

void smb_filesystem::remove(const char*, abort_callback&) { throw exception_io_denied(); }
void smb_filesystem::move(const char*, const char*, abort_callback&) { throw exception_io_denied(); }
void smb_filesystem::create_directory(const char*, abort_callback&) { throw exception_io_denied(); }
void smb_filesystem::move_overwrite(const char*, const char*, abort_callback&) { throw exception_io_denied(); }
bool smb_filesystem::make_directory(const char*, abort_callback&, bool*) { throw exception_io_denied(); }

t_filesystem_free_space smb_filesystem::get_free_space(const char*, abort_callback&) {
    throw zcl::exception_not_implemented();
}

// Answers without asking the server, alike for every path: no times, and the folder bit is not
// among the valid ones, so it remains open what the path is.
t_filestats2 smb_filesystem::get_attribute_hints(const char*) {
    t_filestats2 out;
    out.m_timestamp = 0;
    out.m_timestamp_created = 0;
    out.m_attribs = attr_item;
    out.m_attribs_valid = attr_item_valid;
    return out;
}

namespace {

// Opens the folder and collects its entries (with stats where the library
// gives them).
smb_job list_job(const std::string& url, bool with_stats) {
    // The URL and the flag are captured by value, since the job may outlive the call that posted
    // it. On success value stays 0, which fail_negative accepts.
    return [url, with_stats](SMBCCTX* c, smb_result& r) {
        SMBCFILE* dir = smbclient().smbc_getFunctionOpendir(c)(c, url.c_str());
        if (!dir) {
            r.error = errno;
            r.value = -1;
            return;
        }
        for (;;) {
            smb_result::entry e;
            if (with_stats) {
                // Gives the name and the stats in one step, so a listing needs no stat call per
                // item. The plain call below gives the type instead, which a server's listing
                // needs to tell shares from other entries.
                const libsmb_file_info* info = smbclient().smbc_getFunctionReaddirPlus2(c)(c, dir, &e.st);
                if (!info) break;
                e.name = info->name ? info->name : "";
            } else {
                smbc_dirent* d = smbclient().smbc_getFunctionReaddir(c)(c, dir);
                if (!d) break;
                e.name = d->name;
                e.type = d->smbc_type;
            }
            r.entries.push_back(std::move(e));
        }
        smbclient().smbc_getFunctionClosedir(c)(c, dir);
    };
}

// A share in a server's listing comes without a stat, so its times are 0 and its attributes fixed;
// the caller states which bits are valid.
t_filestats2 share_stats(uint32_t valid) {
    t_filestats2 out;
    out.m_timestamp = 0;
    out.m_timestamp_created = 0;
    out.m_attribs = attr_item | attr_folder;
    out.m_attribs_valid = valid;
    return out;
}

} // namespace

t_filestats2 smb_filesystem::get_stats2(const char* path, uint32_t, abort_callback& abort) {
    const std::string root = smb_server_root_url(path);
    KV::urlParts link;
    // The root is empty for an unparsable URL as well, so this test has to come before the root is
    // used to choose the way.
    if (!parse_smb(path, link)) throw exception_io_net("Invalid SMB URL");
    if (!root.empty()) {
        // Listing the shares goes through "IPC$": reachability and the
        // account are tested, nothing is kept.
        with_context(root, list_job(wire_url(link), false), abort, fail_negative);
        return share_stats(0x33);
    }
    const std::string url = wire_url(link);
    // The stat uses the context of the share, which an earlier listing or a closed file may have
    // left in the pool.
    auto result = with_context(
        path,
        [url](SMBCCTX* c, smb_result& r) {
            r.value = smbclient().smbc_getFunctionStat(c)(c, url.c_str(), &r.st);
            if (r.value < 0) r.error = errno;
        },
        abort, fail_negative);
    const std::string name = last_component(link.path);
    return stats_from_stat(result->st, &name);
}

void smb_filesystem::list_directory_v3(const char* path, directory_callback_v3& callback, unsigned flags,
                                       abort_callback& abort) {
    const std::string root = smb_server_root_url(path);
    KV::urlParts link;
    if (!parse_smb(path, link)) throw exception_io_net("Invalid SMB URL");
    const std::string base = std::string(path) + (std::string(path).back() == '/' ? "" : "/");
    if (!root.empty()) {
        auto result = with_context(root, list_job(wire_url(link), false), abort, fail_negative);
        const std::string root_base = root + (root.back() == '/' ? "" : "/");
        for (const auto& e : result->entries) {
            // Keeps the file shares; printers and other entries go, and so do names ending in "$",
            // such as "C$" or "IPC$", which by convention are hidden.
            if (e.type != SMBC_FILE_SHARE || e.name.empty() || e.name.back() == '$') continue;
            if (abort.is_aborting()) throw exception_aborted();
            // A false from the callback means that the caller has seen enough; that ends the
            // listing without an error.
            if (!callback.on_entry((root_base + e.name).c_str(), share_stats(0x37))) return;
        }
        return;
    }
    // The whole folder is collected before the first callback. By then the context is back in the
    // pool and the library lock is free, so a callback may itself open files or list folders here.
    auto result = with_context(path, list_job(wire_url(link), true), abort, fail_negative);
    for (const auto& e : result->entries) {
        if (abort.is_aborting()) throw exception_aborted();
        if (e.name == "." || e.name == "..") continue;
        t_filestats2 stats;
        try {
            stats = stats_from_stat(e.st, &e.name);
        } catch (const std::runtime_error&) {
            // One odd item, neither file nor directory, is left out and does not end the listing.
            continue;
        }
        const bool folder = stats.is_folder();
        const bool hidden = (stats.m_attribs & attr_hidden) != 0;
        if (!folder && !(flags & listMode_files)) continue;
        if (folder && !(flags & listMode_folders)) continue;
        // Comes on top of the two tests above: a hidden folder is listed when the flags hold both
        // listMode_folders and listMode_hidden.
        if (hidden && !(flags & listMode_hidden)) continue;
        if (!callback.on_entry((base + e.name).c_str(), stats)) return;
    }
}

} // namespace tamberlyne_io
