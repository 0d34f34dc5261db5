/*
 * Gives the tests a temporary folder tree, a shell script that poses as the player, decoders for
 * what the script was given, and a way to run a program and collect its errors. The script and the
 * test communicate through one record file in the scratch folder: the script writes its arguments
 * there, and stand_in_arguments waits for it to appear.
 */
#include "shell-extension/tests/support/shell_ext_test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "foundation/zcl/format.h"
#include "sdk/ui/data_object.h"

namespace shell_ext_test {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

scratch::scratch() {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a string
    // literal.
    char pattern[] = "/tmp/tam-shellext-XXXXXX";
    root = ::mkdtemp(pattern);
    sockets = root + "/run";
    programs = root + "/prog";
    record = root + "/stand-in-arguments.txt";
    fs::create_directories(sockets);
    ::chmod(sockets.c_str(), 0700);
    fs::create_directories(programs);
}

scratch::~scratch() {
    // With an error code the removal reports failure without throwing, as a destructor must not
    // throw.
    std::error_code ec;
    fs::remove_all(root, ec);
}

std::string scratch::add_stand_in(const std::string& folder) const {
    fs::create_directories(folder);
    const std::string path = folder + "/tamberlyne";
    // Written whole, then renamed, so that a reader never sees half of it.
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record
                        << ".part'\nmv '" << record << ".part' '" << record << "'\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

bool scratch::stand_in_started() const {
    return fs::exists(record);
}

std::vector<std::string> scratch::stand_in_arguments() const {
    // The wait is bounded so that a player that is never started fails the test instead of hanging
    // it. The result is then empty, just as for a start without arguments.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stand_in_started() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> lines;
    std::istringstream in(read_file(record));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<uint8_t> base64_bytes(const std::string& text) {
    const zcl::mem_block block = zcl::base64_decode(text.c_str());
    const auto* p = static_cast<const uint8_t*>(block.ptr);
    return std::vector<uint8_t>(p, p + block.size);
}

std::vector<std::string> block_items(const std::vector<uint8_t>& block) {
    std::vector<std::string> items;
    shellop_decode_items(block.data(), block.size(), items);
    return items;
}

// The child gets exactly the given environment plus the sanitizer options, and its standard error
// goes to a temporary file.
run_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& env, const std::string& cwd) {
    run_result result;
    char pattern[] = "/tmp/tam-shellext-err-XXXXXX";
    const int err = ::mkstemp(pattern);
    if (err < 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<std::string> args{program}, environment = env;
    args.insert(args.end(), arguments.begin(), arguments.end());
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(keep)) environment.push_back(std::string(keep) + "=" + value);
    // The pointers refer into the strings above, so both lists must be complete before this point;
    // growing them later could move the strings.
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const bool started =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(err);
    if (started) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A program that did not start or was ended by a signal leaves the exit code at its
        // initial value.
        if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    }
    // Read only after the child has been waited for, so that its output is complete.
    result.errors = read_file(pattern);
    ::unlink(pattern);
    return result;
}

} // namespace shell_ext_test
