// Helpers of the front-end tests: a scratch folder, output capture of the
// process's own standard streams, and runs of the built programs.
#pragma once

#include "encoders/frontend/tests/support/error_of.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// A fresh folder under the system temporary folder, removed with its contents.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

// Builds a stand-in shared library as file (relative to dir) from the C text
// prelude and one empty function for every name of entryPoints but leftOut;
// a failed build fails the test.
void buildFakeLibrary(const ScratchDir& dir, const std::string& file, const std::string& prelude,
                      const std::vector<const char*>& entryPoints, const std::string& leftOut = "");

// Sends one of the process's descriptors (1 or 2) to a regular file until
// text() or destruction, then puts it back.
class CapturedFd {
public:
    explicit CapturedFd(int fd);
    ~CapturedFd();
    CapturedFd(const CapturedFd&) = delete;
    CapturedFd& operator=(const CapturedFd&) = delete;
    // Ends the capture and returns what was written.
    std::string text();

private:
    void restore();
    int m_fd;
    int m_saved;
    std::string m_path;
};

// Arguments as the mutable vector that main receives (argv[argc] is null).
class Args {
public:
    Args(std::initializer_list<std::string> args);
    explicit Args(std::vector<std::string> args);
    int argc() const { return static_cast<int>(m_strings.size()); }
    char** argv() { return m_pointers.data(); }

private:
    std::vector<std::string> m_strings;
    std::vector<char*> m_pointers;
};

struct ProgramResult {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs a built program of bin/ with the arguments, in the folder cwd, with
// standard input from /dev/null and standard output to a pipe, or to the
// file stdoutFile when it is given.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd, const std::string& stdoutFile = "");

// Standard output and error of a shell command run in dir, or "<command>
// failed: <output>".
std::string shellOutput(const std::filesystem::path& dir, const std::string& command);

// "same\n" when ffmpeg decodes file (in dir) to exactly the samples sox reads
// from wav, both as signed little-endian samples of bits 16, 24 or 32; else
// what the commands said.
std::string ffmpegDecodesLikeSox(const std::filesystem::path& dir, const std::string& file,
                                 const std::string& wav, int bits);

// Runs sox with args in dir (a failed run fails the test).
void sox(const std::filesystem::path& dir, const std::string& args);
// What `sox --i <switch> file` prints in dir, or "sox refused <file>".
std::string soxInfo(const std::filesystem::path& dir, const std::string& switch_, const std::string& file);

// Ctrl-C in the middle of a run: starts a built program of bin/ in cwd with
// standard input from a pipe and standard error to errorFile, writes first
// into the pipe, waits until the file output (in cwd) has at least minimum
// bytes, sends SIGINT, writes then (the program may have ended already) and
// returns the exit status, or 128 plus the signal that ended it.
int interruptFedProgram(const std::string& program, const std::vector<std::string>& args,
                        const std::string& cwd, const std::string& errorFile, const std::string& first,
                        const std::string& then, const std::string& output, size_t minimum);
