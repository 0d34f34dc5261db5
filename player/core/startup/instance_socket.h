// The wire of the instance socket, shared by the running instance and by the
// programs that hand it work (a later start of the player, the shell
// hand-over program): where the sockets live, what they are called, and one
// request with its answer.
//
// Each request is a header of three 32-bit words in host order (kind, code,
// payload length) followed by the payload; the answer is one 32-bit word.
// Kinds are the message numbers of the instance window: 0x004A carries data
// with the codes below, 1024 asks for the profile hash.
//
// Any thread; every call may block on the peer.
#pragma once

#include <sys/un.h>

#include <cstdint>
#include <string>

namespace tlyn_core {

inline constexpr uint32_t instance_request_copydata = 0x004A;
inline constexpr uint32_t instance_request_hash = 1024;

// Data codes: 1 a command line and the sender's folder, each followed by one
// 0 byte; 2 and 3 shell items to play or enqueue; 4 a program file path
// (UTF-16), answered 1 when it is this program's file.
inline constexpr uint32_t copydata_command_line = 1;
inline constexpr uint32_t copydata_shell_play = 2;
inline constexpr uint32_t copydata_shell_enqueue = 3;
inline constexpr uint32_t copydata_is_program = 4;

// "TAMBERLYNE_" and the hash as 8 upper-case hexadecimal digits.
std::string instance_name(uint32_t hash);
// Whether a file name has the form instance_name gives.
bool is_instance_name(const std::string& name);
// The folder that holds the instance sockets: $XDG_RUNTIME_DIR when set,
// else tamberlyne-<uid> in $TMPDIR (or /tmp), made with mode 0700. When that
// one is not a folder of this user closed to others (another user made it
// first), tamberlyne-<uid> in the user's cache folder, saying so on standard
// error. Throws exception_osfailure when the folder chosen is not a directory
// of this user closed to others.
std::string instance_socket_folder();

// The socket address of path; false when the path does not fit.
bool instance_socket_address(sockaddr_un& address, const std::string& path);
// A connected socket (close-on-exec, blocking) whose peer runs as this user;
// -1 when nothing listens there or the peer is another user.
int instance_connect(const std::string& path);

// Writes every byte; false when the peer went away or does not read.
bool instance_write_all(int fd, const void* data, std::size_t size);
// Reads exactly size bytes; false at the end of the stream or on an error.
bool instance_read_all(int fd, void* data, std::size_t size);
// One request and its answer over a connected socket. False when the peer
// went away.
bool instance_request(int fd, uint32_t kind, uint32_t code, const std::string& payload, uint32_t& answer);

} // namespace tlyn_core
