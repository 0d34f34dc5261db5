/*
 * Decides whether this process becomes the instance of its profile or gives its command line to
 * the one already running, and then serves later starts. The file lock settles who is the
 * instance; the socket only carries requests. Requests are read and answered from the message
 * loop, and those that carry work wait in m_received until start-up is complete and a posted
 * window message runs process_queue. Files named by command lines gather in m_collected and go to
 * the location handler as one batch. m_held counts the bytes in the connection buffers and in
 * m_received, so a change to either must adjust it.
 */
#include "player/core/startup/instance.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "foundation/zcl/digests/crc32.h"
#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/format.h"
#include "foundation/zcl/utf8.h"
#include "platform/shared/crash_info.h"
#include "platform/system/window.h"
#include "player/core/startup/app_exceptions.h"
#include "player/core/startup/command_line.h"
#include "player/core/startup/startup_state.h"
#include "sdk/config/config_store.h"
#include "sdk/playlist/playlist_incoming.h"
#include "sdk/service/commandline_handler.h"
#include "sdk/service/console.h"
#include "sdk/ui/data_object.h"

namespace tlyn_core {

namespace {

// A request larger than any command line ends its connection; it can only
// come from a confused or hostile peer.
constexpr uint32_t max_payload = 16u << 20;
constexpr int max_attempts = 300;
// What all connections together may hold, requests still arriving and
// requests waiting for start-up to finish alike, and how many may be open:
// peers of the same user are trusted to send command lines, not to take the
// player's memory.
constexpr std::size_t max_held_bytes = 4 * static_cast<std::size_t>(max_payload);
constexpr std::size_t max_connections = 32;
// A connection that held more than this gives its memory back to the
// system when it ends; small ones are not worth the trim.
constexpr std::size_t trim_threshold = 1u << 20;

// Set by start() and cleared by the destructor of the object it points to. handle_shell_operation,
// a free function, finds the instance's location handler through it.
multiinstance_sync* g_current = nullptr;

// Held from the moment this process becomes the instance until it ends, like
// a named mutex: a new start waits while an ending instance still holds it.
int g_instance_lock_fd = -1;

// False while the config store cannot be reached. The setting is looked up on each call, so a
// change takes effect without a restart.
bool debug_mode() {
    service_ptr_t<tlyn::configStore> store;
    return std_api_try_get(store) && store->getConfigBool("core.debugMode", false);
}

// Two enqueued paths a.mp3 and b.mp3 give "Command line files (enqueue): a.mp3 | b.mp3".
void print_batch(const std::vector<std::string>& paths, bool enqueue) {
    std::string line = enqueue ? "Command line files (enqueue):" : "Command line files (play):";
    for (std::size_t i = 0; i < paths.size(); ++i)
        line += (i == 0 ? " " : " | ") + paths[i];
    console_broadcast(line.c_str());
}

location_batch_handler& default_location_handler() {
    // Built on first use, so it is ready however early the setter is called.
    static location_batch_handler handler;
    return handler;
}

} // namespace

// The constructor copies this handler, so an instance that already exists keeps its old one.
void set_default_location_handler(location_batch_handler handler) {
    default_location_handler() = std::move(handler);
}

uint32_t profile_hash(const std::string& profile_path) {
    return zcl::crc32_update(0, profile_path.data(), profile_path.size());
}

multiinstance_sync::multiinstance_sync(std::string profile_path, std::string command_line, std::string folder)
    : m_profile_path(std::move(profile_path)), m_command_line(std::move(command_line)),
      m_folder(std::move(folder)), m_location_handler(default_location_handler()) {}

multiinstance_sync::~multiinstance_sync() {
    // The descriptors are unwatched before they are closed, and only when this thread's loop is
    // the one they were registered with. m_loop is null when start() was not called.
    if (m_loop != nullptr && platform::message_loop::current() == m_loop) {
        if (m_listen_fd >= 0) m_loop->unwatch_descriptor(m_listen_fd);
        for (auto& [fd, c] : m_connections)
            m_loop->unwatch_descriptor(fd);
    }
    for (auto& [fd, c] : m_connections)
        ::close(fd);
    // m_listen_fd is set only in the process that bound the socket, so a start that handed its
    // command line over does not remove the running instance's socket file. The lock is still held
    // here, so no successor can have bound the same path yet.
    if (m_listen_fd >= 0) {
        ::close(m_listen_fd);
        ::unlink(m_socket_path.c_str());
    }
    m_window.reset();
    if (g_current == this) g_current = nullptr;
}

multiinstance_sync* multiinstance_sync::current() {
    return g_current;
}

bool multiinstance_sync::start(bool install_mode) {
    m_loop = platform::message_loop::current();
    g_current = this;
    // Install mode takes no lock and opens no socket. m_hash stays 0 and the socket path stays
    // empty.
    if (install_mode) {
        create_window();
        return true;
    }
    m_hash = profile_hash(m_profile_path);
    const std::string folder = instance_socket_folder();
    m_socket_path = folder + "/" + instance_name(m_hash);
    // Checked once before the loop, which lets try_become_instance ignore the same call's result.
    // On Linux sun_path has 108 bytes with the ending 0. The name takes 19 and the slash 1, so the
    // folder may have at most 87.
    sockaddr_un probe;
    if (!instance_socket_address(probe, m_socket_path))
        throw exception_osfailure("The path of the instance socket is too long: " + m_socket_path);

    // Both steps can fail in one round: the holder of the lock may not be listening yet, or may
    // have closed its socket while it ends. Trying both again covers either case, since the lock
    // comes free when the holder's process is gone.
    for (int attempt = 0;; ++attempt) {
        if (try_become_instance()) {
            create_window();
            return true;
        }
        if (hand_over()) return false;
        // The check stops the loop at attempt 300, after 301 tries and 300 pauses of 100 ms: 30
        // seconds, plus the time the tries take.
        if (attempt + 1 > max_attempts) {
            uPrintCrashInfo_OnEvent("No running instance answered; giving up", -1);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The kernel drops a flock when its last descriptor is closed, also after a crash, so a lock file
// left on disk blocks nobody. The file is not deleted on purpose of the lock: if it were, two
// processes could each lock a different file under the same name.
bool multiinstance_sync::try_become_instance() {
    const std::string lock_path = m_socket_path + ".lock";
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw exception_osfailure("Cannot open the instance lock: " + lock_path);
    // LOCK_NB makes a held lock fail at once, so that start() can go on to hand_over instead of
    // waiting here.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    g_instance_lock_fd = fd;

    // Whatever socket file is there belongs to an instance that has ended.
    ::unlink(m_socket_path.c_str());
    // Non-blocking, because on_listen_ready accepts until nothing is pending and would otherwise
    // hang the main thread.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) throw exception_osfailure("Cannot create the instance socket");
    sockaddr_un address;
    instance_socket_address(address, m_socket_path);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 16) != 0) {
        ::close(listener);
        throw exception_osfailure("Cannot listen on the instance socket: " + m_socket_path);
    }
    // Stored only once listening has succeeded; the destructor takes a set value as leave to
    // unlink the path.
    m_listen_fd = listener;
    if (m_loop != nullptr)
        m_loop->watch_descriptor(listener, EPOLLIN, [this](uint32_t) { on_listen_ready(); });
    return true;
}

// Asks for the profile hash first, so the command line goes only to a peer that answers for this
// profile. No connection, no answer or another hash returns false, and start() tries again.
bool multiinstance_sync::hand_over() {
    const int fd = instance_connect(m_socket_path);
    if (fd < 0) return false;
    bool done = false;
    uint32_t answer = 0;
    if (instance_request(fd, instance_request_hash, 0, {}, answer) && answer == m_hash) {
        // The folder is where relative arguments point; without it nothing
        // can be handed over correctly.
        if (!m_folder.empty()) {
            // The command line a.mp3 from the folder /home/u makes 5 + 1 + 7 + 1 = 14 bytes.
            // process_queue drops a payload that does not hold exactly two 0 bytes.
            std::string payload = m_command_line;
            payload.push_back('\0');
            payload += m_folder;
            payload.push_back('\0');
            if (payload.size() <= max_payload)
                instance_request(fd, instance_request_copydata, copydata_command_line, payload, answer);
        }
        uPrintCrashInfo_OnEvent("Command line handed to the running instance", -1);
        done = true;
    }
    ::close(fd);
    return done;
}

void multiinstance_sync::create_window() {
    // Without a loop there is no window: post_process_queue then does nothing, and
    // process_command_line hands files on at once instead of waiting for the timer.
    if (m_loop == nullptr) return;
    m_window = std::make_unique<platform::window>(
        [this](platform::window& self, uint32_t id, uintptr_t wparam, intptr_t lparam) -> intptr_t {
            if (id == instance_process_queue) {
                process_queue();
                return 0;
            }
            if (id == platform::WM_TIMER && wparam == instance_batch_timer) {
                // Stopped before the batch is handed on. Stopping it afterwards would also cancel
                // a timer set for files collected while the handler ran.
                m_loop->kill_timer(self.handle(), instance_batch_timer);
                process_collected_files();
                return 0;
            }
            if (id == instance_request_hash) return m_hash;
            return platform::def_window_proc(self, id, wparam, lparam);
        },
        instance_window_class, "uninteresting");
}

void multiinstance_sync::on_listen_ready() {
    for (;;) {
        const int fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        ucred peer{};
        socklen_t size = sizeof(peer);
        // The kernel records these credentials when the peer connects, so they do not depend on
        // anything the peer sends.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
            uPrintCrashInfo_OnEvent("Instance socket: refused a peer of another user", -1);
            ::close(fd);
            continue;
        }
        // The 33rd connection is closed without an answer. A later start sees that as a failed
        // hand-over and tries again after its pause.
        if (m_connections.size() >= max_connections) {
            uPrintCrashInfo_OnEvent("Instance socket: too many connections; refused one", -1);
            ::close(fd);
            continue;
        }
        // The entry must exist before the watch, since the callback looks it up by descriptor.
        m_connections.emplace(fd, connection{});
        m_loop->watch_descriptor(fd, EPOLLIN,
                                 [this, fd](uint32_t events) { on_connection_ready(fd, events); });
    }
}

// Unwatching comes before closing because the system may give the same number to the next
// connection. Erasing the entry ends the life of its buffer, so a caller must not use a reference
// to it afterwards.
void multiinstance_sync::close_connection(int fd) {
    m_loop->unwatch_descriptor(fd);
    ::close(fd);
    auto it = m_connections.find(fd);
    if (it == m_connections.end()) return;
    const std::size_t capacity = it->second.input.capacity();
    // Only bytes not yet cut into requests are released here. Payloads already queued stay counted
    // until process_queue takes them.
    m_held -= it->second.input.size();
    m_connections.erase(it);
    if (capacity >= trim_threshold) ::malloc_trim(0);
}

// Reads all that is there, then answers each complete request in order. A sender must keep its
// connection open until it has the answer: once the end of the stream is read, requests gathered
// in that round are dropped.
void multiinstance_sync::on_connection_ready(int fd, uint32_t) {
    auto it = m_connections.find(fd);
    if (it == m_connections.end()) return;
    std::string& input = it->second.input;
    bool closed = false;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n > 0) {
            if (m_held + static_cast<std::size_t>(n) > max_held_bytes) {
                uPrintCrashInfo_OnEvent("Instance socket: the connections hold too much; closed one", -1);
                closed = true;
                break;
            }
            // The buffer starts at a request's header, whose length word is at offset 8. With a
            // payload of 1,000,000 bytes, a first read of 65,536 leads to a reserve of 1,000,012
            // before the second is appended.
            if (input.size() >= 12 && input.capacity() < 12 + std::size_t{max_payload}) {
                // The request's size is known: one allocation, not a doubling
                // that copies and keeps twice the size.
                uint32_t size = 0;
                std::memcpy(&size, input.data() + 8, sizeof(size));
                if (size <= max_payload) input.reserve(12 + static_cast<std::size_t>(size));
            }
            input.append(buffer, static_cast<std::size_t>(n));
            m_held += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN only means that nothing more has arrived yet, so the connection stays open for
        // the next event.
        closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    while (!closed && input.size() >= 12) {
        uint32_t header[3];
        std::memcpy(header, input.data(), sizeof(header));
        if (header[2] > max_payload) {
            uPrintCrashInfo_OnEvent("Instance socket: a request over the size limit; closed its connection",
                                    -1);
            closed = true;
            break;
        }
        const std::size_t request_size = 12 + static_cast<std::size_t>(header[2]);
        // An incomplete request waits for more input. With 30 bytes held and a length word of 10,
        // the first request takes 22, and the 8 left are too few for a header.
        if (input.size() < request_size) break;
        std::string payload = input.substr(12, header[2]);
        input.erase(0, request_size);
        // handle_request adds the payload back if it queues it. A request of 26 bytes with a
        // payload of 14 thus lowers m_held by 12.
        m_held -= request_size;
        const uint32_t answer = handle_request(header[0], header[1], std::move(payload));
        if (!instance_write_all(fd, &answer, sizeof(answer))) {
            closed = true;
            break;
        }
    }
    // Closing waits until here because input refers into the map entry that close_connection
    // erases.
    if (closed) close_connection(fd);
}

// For queued data the answer 1 means received, not carried out; the work runs later from
// process_queue. An unknown kind gets 0.
uint32_t multiinstance_sync::handle_request(uint32_t kind, uint32_t code, std::string payload) {
    if (kind == instance_request_hash) return m_hash;
    if (kind != instance_request_copydata) return 0;
    if (code == copydata_is_program) {
        if (payload.size() < 2) return 0;
        // Copied into 16-bit units, with an odd last byte left out: 7 bytes give 3 units.
        std::vector<char16_t> units(payload.size() / 2);
        std::memcpy(units.data(), payload.data(), units.size() * 2);
        const zcl::stringLite path = zcl::stringLite_from_utf16(units.data(), units.size());
        // Linux file names are case-sensitive: only the exact path is ours.
        return path.c_str() == g_startup_state().program_path ? 1 : 0;
    }
    // Kept even while start-up is still running, so that files given to a
    // start that raced with this one are opened once start-up has finished.
    m_held += payload.size();
    m_received.push_back({code, std::move(payload)});
    if (m_startup_complete) post_process_queue();
    return 1;
}

void multiinstance_sync::post_process_queue() {
    // Several messages may be pending at once. The first to run takes the whole queue, and the
    // others find it empty.
    if (m_window) platform::post_message(m_window->handle(), instance_process_queue, 0, 0);
}

void multiinstance_sync::startup_complete() {
    m_startup_complete = true;
    // Covers what came in before this call; from now on handle_request posts for each item itself.
    if (!m_received.empty()) post_process_queue();
}

void multiinstance_sync::process_queue() {
    std::deque<received_item> items;
    // Taking the queue out first keeps the loop below valid if handling an item lets new requests
    // arrive; those go into the emptied m_received.
    items.swap(m_received);
    std::size_t released = 0;
    for (const received_item& item : items)
        released += item.payload.size();
    m_held -= released;
    for (received_item& item : items) {
        if (item.code != copydata_command_line) {
            handle_copydata(item.code, item.payload);
            continue;
        }
        const std::size_t first = item.payload.find('\0');
        if (first == std::string::npos || std::count(item.payload.begin(), item.payload.end(), '\0') != 2)
            continue;
        // For a.mp3 and /home/u the 0 bytes are at 5 and 13, so the folder is the 7 bytes from
        // position 6.
        const std::size_t second = item.payload.find('\0', first + 1);
        const std::string command_line = item.payload.substr(0, first);
        const std::string folder = item.payload.substr(first + 1, second - first - 1);
        bool play_requested = false;
        process_command_line(false, split_command_line(command_line), folder, play_requested);
    }
    // The payloads must be freed before the trim, or there would be nothing to give back.
    items.clear();
    if (released >= trim_threshold) ::malloc_trim(0);
}

void multiinstance_sync::handle_copydata(uint32_t code, const std::string& payload) {
    if (debug_mode()) console_broadcast(("Handling WM_COPYDATA, code: " + std::to_string(code)).c_str());
    // Other codes are answered and queued like these, and end here without effect.
    if (code != copydata_shell_play && code != copydata_shell_enqueue) return;
    try {
        handle_shell_operation(code, payload);
    } catch (const std::exception& e) {
        // The sender does not wait for the outcome: the operation is dropped.
        console_broadcast((std::string("Shell operation failed: ") + e.what()).c_str());
    }
}

void multiinstance_sync::process_command_line(bool own, const std::vector<std::string>& tokens,
                                              const std::string& folder, bool& play_requested) {
    if (debug_mode()) {
        const std::string line = std::string("Received ") + (own ? "own" : "external") +
                                 " commandline: " + join_command_line(tokens);
        console_broadcast(line.c_str());
        if (!folder.empty()) console_broadcast(("Relative to: " + folder).c_str());
    }
    // The count shows whether this command line added files. One that adds none leaves a running
    // batch timer alone.
    const std::size_t before = m_collected.size();
    if (services_available.load()) dispatch_command_line(tokens, m_collected, m_mode, folder);
    if (m_collected.size() <= before) return;
    if ((m_mode & command_line_enqueue) == 0) play_requested = true;
    // Each command line with files restarts the one-second wait, so a burst of starts becomes one
    // batch: arrivals at 0, 0.4 and 0.8 seconds are handed on at about 1.8. In immediate mode,
    // files already waiting go along too.
    if ((m_mode & command_line_immediate) == 0 && m_window) {
        m_loop->kill_timer(m_window->handle(), instance_batch_timer);
        m_loop->set_timer(m_window->handle(), instance_batch_timer, 1.0);
        return;
    }
    process_collected_files();
}

void multiinstance_sync::process_collected_files() {
    // Reached with nothing to do when an immediate command line took the files and the earlier
    // timer still fires.
    if (m_collected.empty()) return;
    std::vector<std::string> paths;
    // Files and mode are both reset before the handler runs, so whatever is collected during the
    // call starts a new batch. If the handler throws, this batch is not tried again.
    paths.swap(m_collected);
    const bool enqueue = (m_mode & command_line_enqueue) != 0;
    m_mode = 0;
    print_batch(paths, enqueue);
    try {
        if (m_location_handler) m_location_handler(paths, enqueue);
    } catch (const std::exception& e) {
        console_broadcast((std::string("Command line processing failed: ") + e.what()).c_str());
    }
}

// Treats every code but the enqueue one as play, so callers filter the codes first. A decoding
// error passes through to them, and both callers catch it and report it on the console.
void handle_shell_operation(uint32_t code, const std::string& payload) {
    std::vector<std::string> items;
    shellop_decode_items(payload.data(), payload.size(), items);
    incoming_locations locations;
    locations.take_list(items);
    const bool enqueue = code == copydata_shell_enqueue;
    const std::vector<std::string> paths = locations.locations();
    std::string line = enqueue ? "Shell operation files (enqueue):" : "Shell operation files (play):";
    for (std::size_t i = 0; i < paths.size(); ++i)
        line += (i == 0 ? " " : " | ") + paths[i];
    console_broadcast(line.c_str());
    multiinstance_sync* instance = multiinstance_sync::current();
    const location_batch_handler& handler =
        instance ? instance->location_handler() : default_location_handler();
    if (handler) handler(paths, enqueue);
}

namespace {

// "/shellop:" + code + "," + base64 payload: the shell extension's way in when
// it had to start the program itself.
class shellop_commandline_handler : public commandline_handler {
public:
    // "/shellop:2,QUJD" gives code 2 and the three payload bytes ABC. Once the prefix matches, the
    // token counts as handled even if it is malformed or its code is neither play nor enqueue.
    result on_token(const char* token) override {
        static constexpr char prefix[] = "/shellop:";
        if (std::strncmp(token, prefix, sizeof(prefix) - 1) != 0) return not_handled;
        try {
            const char* p = token + sizeof(prefix) - 1;
            if (*p < '0' || *p > '9') throw zcl::exception_invalid_params("no operation code");
            uint32_t code = 0;
            while (*p >= '0' && *p <= '9')
                code = code * 10 + static_cast<uint32_t>(*p++ - '0');
            if (*p++ != ',') throw zcl::exception_invalid_params("no comma after the operation code");
            for (const char* c = p; *c; ++c) {
                const bool alphabet = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') ||
                                      (*c >= '0' && *c <= '9') || *c == '+' || *c == '/' || *c == '=';
                if (!alphabet) throw zcl::exception_invalid_params("invalid base64 text");
            }
            zcl::mem_block payload = zcl::base64_decode(p);
            if (code == copydata_shell_play || code == copydata_shell_enqueue)
                handle_shell_operation(code,
                                       std::string(static_cast<const char*>(payload.ptr), payload.size));
        } catch (const std::exception& e) {
            console_broadcast((std::string("Shell-op command line failed: ") + e.what()).c_str());
        }
        return handled;
    }
    void add_file_argument(const char*) override {}
    void end_of_file_arguments() override {}
    bool takes_folders() override { return false; }
};

service_factory_single_t<shellop_commandline_handler> g_shellop_commandline_handler;

} // namespace

} // namespace tlyn_core
