// Folders and programs of the hand-over tests: a temporary folder with a
// private socket folder and a program folder, and a stand-in player program
// there that writes down its arguments and ends without opening a socket.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shell_ext_test {

class scratch {
public:
    scratch();
    ~scratch();
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;

    // Puts the stand-in player "tamberlyne" into the folder (made when
    // missing); returns its path.
    std::string add_stand_in(const std::string& folder) const;
    // The arguments of the stand-in's start, one line each; waits up to 30
    // seconds for the start; empty when it did not come.
    std::vector<std::string> stand_in_arguments() const;
    bool stand_in_started() const;

    std::string root, sockets, programs, record;
};

// The bytes of a base64 text.
std::vector<uint8_t> base64_bytes(const std::string& text);
// The items of a block, read back by the player's own reader.
std::vector<std::string> block_items(const std::vector<uint8_t>& block);

// A program run to its end: exit code (-1 when it did not exit normally),
// and what it wrote to its error stream.
struct run_result {
    int exit_code = -1;
    std::string errors;
};
// env: "NAME=value" entries, the whole environment of the program.
run_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& env, const std::string& cwd = {});

} // namespace shell_ext_test
