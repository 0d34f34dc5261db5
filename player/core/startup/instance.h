// One running instance per profile. A later start on the same profile finds
// the running one through a Unix-domain socket named from the profile,
// hands it its command line and current folder, and ends; the running one
// processes that command line as if it had been typed to it.
//
// The socket lives in a folder only the user can enter ($XDG_RUNTIME_DIR, or
// a private folder under the temporary or the cache folder), and a peer of another user is refused. Its
// requests are those of instance_socket.h.
//
// Main thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/system/main_loop.h"
#include "player/core/startup/instance_socket.h"

namespace platform {
class window;
}

namespace tlyn_core {

// The instance window's own message that processes the received queue.
inline constexpr uint32_t instance_process_queue = 1025;
inline constexpr uintptr_t instance_batch_timer = 666;
inline constexpr const char* instance_window_class = "{75D55AF6-03A2-457a-9933-D4EC2CB25684}";

// CRC-32 of the profile path's bytes. Linux file names are case-sensitive, so
// the path is hashed as it is: two folders that differ in case are two
// profiles.
uint32_t profile_hash(const std::string& profile_path);

// Where the collected files go once a command line's batch is complete:
// paths in order and whether to enqueue rather than play.
using location_batch_handler = std::function<void(const std::vector<std::string>& paths, bool enqueue)>;

// Where the batches of every later multiinstance_sync go (each batch is also
// written to the console). The program sets it before start-up.
void set_default_location_handler(location_batch_handler handler);

class multiinstance_sync {
public:
    // command_line: this process's whole command line (as
    // join_command_line gives it); folder: its current folder.
    multiinstance_sync(std::string profile_path, std::string command_line, std::string folder);
    // Closes the socket, destroys the instance window and forgets the queue
    // and the collected files. The instance lock stays held until the
    // process ends, so that a start racing with this exit waits for it.
    ~multiinstance_sync();
    multiinstance_sync(const multiinstance_sync&) = delete;
    multiinstance_sync& operator=(const multiinstance_sync&) = delete;

    // True when this process is the instance (or install mode asks for no
    // check): the socket is listening and the instance window exists. False
    // when the command line was handed to the running instance, or when no
    // running instance answered within 30 seconds. Needs the thread's
    // message loop.
    bool start(bool install_mode);

    // Runs a command line through the dispatcher; own is the program's own
    // (start-up) command line. play_requested is set when files were given
    // to be played.
    void process_command_line(bool own, const std::vector<std::string>& tokens, const std::string& folder,
                              bool& play_requested);
    // Hands the collected files on as one batch.
    void process_collected_files();
    // Start-up has finished: what arrived meanwhile is processed now.
    void startup_complete();

    // Replaces where this instance's batches go.
    void set_location_handler(location_batch_handler handler) { m_location_handler = std::move(handler); }
    const location_batch_handler& location_handler() const { return m_location_handler; }

    const std::string& socket_path() const { return m_socket_path; }
    uint32_t hash() const { return m_hash; }
    std::size_t collected_count() const { return m_collected.size(); }

    // The instance of this process, null outside the scope.
    static multiinstance_sync* current();

private:
    struct received_item {
        uint32_t code;
        std::string payload;
    };
    struct connection {
        std::string input;
    };

    bool try_become_instance();
    bool hand_over();
    void create_window();
    void on_listen_ready();
    void on_connection_ready(int fd, uint32_t events);
    void close_connection(int fd);
    // Answers one request.
    uint32_t handle_request(uint32_t kind, uint32_t code, std::string payload);
    void process_queue();
    void handle_copydata(uint32_t code, const std::string& payload);
    void post_process_queue();

    std::string m_profile_path;
    std::string m_command_line;
    std::string m_folder;
    uint32_t m_hash = 0;
    std::string m_socket_path;
    int m_listen_fd = -1;
    platform::message_loop* m_loop = nullptr;
    std::unique_ptr<platform::window> m_window;
    std::map<int, connection> m_connections;
    // Bytes of requests held: still arriving on a connection, or received
    // and waiting in m_received.
    std::size_t m_held = 0;
    std::deque<received_item> m_received;
    bool m_startup_complete = false;
    std::vector<std::string> m_collected;
    uint32_t m_mode = 0;
    location_batch_handler m_location_handler;
};

// Shell operations (codes 2 and 3): also reached through "/shellop:". The
// payload is a file list whose items go to the current instance's location
// handler (the default one outside an instance's scope), to be played (2) or
// enqueued (3). A damaged payload throws tamberlyne_io::exception_io_data.
void handle_shell_operation(uint32_t code, const std::string& payload);

} // namespace tlyn_core
