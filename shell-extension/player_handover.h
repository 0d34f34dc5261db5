// Delivers a shell block to the player of this installation: to a running
// instance over its instance socket, or by starting the player program with
// the block on its command line, or, for a block too long for that, by
// starting it plainly and sending the block once its socket answers.
//
// "This installation" is the file "tamberlyne" in the folder of the calling
// program. Every instance socket of the user is asked whether it belongs to
// that program file; only an instance that answers yes gets the block.
//
// Calling thread; blocks while it talks to the instances and for up to
// player_start_timeout_ms while a started player comes up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sdk/service/exceptions.h"

namespace tlyn_shell_ext {

// A block whose base64 text is at least this long goes by socket after a
// plain start instead of on the command line.
inline constexpr std::size_t command_line_limit = 16384;
inline constexpr uint64_t player_start_timeout_ms = 20000;
// The pause between two searches for a player that is starting.
inline constexpr unsigned player_search_interval_ms = 50;

// The player could not be reached or started; the text says why.
TLYN_DECLARE_EXCEPTION(exception_handover, tamberlyne_io::detail::exception_with_text,
                       "The selection could not be handed to the player");

struct handover_setup {
    // The canonical folder of the calling program, where the player is.
    std::string program_folder;
    // The folder of the instance sockets; empty for instance_socket_folder().
    std::string socket_folder;
    // A 64-bit millisecond count that the wait for a starting player is
    // measured with; empty for the system's monotonic clock.
    std::function<uint64_t()> tick_ms;
};

// The canonical path (no symbolic link, no "." or "..") of the player
// program in the folder: the path the player knows itself by. Throws
// exception_handover when there is no such file.
std::string player_program_path(const std::string& program_folder);

// The arguments, after the program name, of a player started with the block.
std::vector<std::string> shellop_arguments(const std::vector<uint8_t>& payload, bool enqueue);

// A connection to the running instance of the player program, or -1 when
// none of the sockets in the folder answers that it is that program's.
// The caller closes it.
int find_player(const std::string& socket_folder, const std::string& player_path);

// Hands the block over to play it (enqueue false) or to enqueue it. Throws
// exception_handover when no player could be reached or started.
void send_to_player(const std::vector<uint8_t>& payload, bool enqueue, const handover_setup& setup);

} // namespace tlyn_shell_ext
