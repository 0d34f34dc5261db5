// The command of --exec: started without a shell, fed through a pipe on its
// standard input, sharing this process's standard output and error.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class ChildProcess {
public:
    // arguments: the program (looked up in PATH) and its arguments, as given.
    // Throws "<program>: <strerror>" when it cannot be started.
    explicit ChildProcess(const std::vector<std::string>& arguments);
    // Waits for the child, ignoring any error.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The write end of the pipe; the child sees the end of its input once
    // every holder has let go of it.
    std::shared_ptr<FILE> stdinStream() const { return m_stdin; }
    // Lets go of this object's hold on the pipe, waits for the child without a
    // time limit and returns its exit status (128 + the signal when a signal
    // ended it); later calls return the same value at once.
    int wait();

private:
    std::shared_ptr<FILE> m_stdin;
    bool m_waited = false;
    int m_exitCode = 0;
    pid_t m_pid = -1;
};

// The argument as one word of a command line, for showing the command.
std::string quoteArgument(const std::string& argument);
// Every "{}" of every argument replaced by base; braces that base brings in
// are left alone.
std::vector<std::string> buildExecArguments(const std::vector<std::string>& arguments,
                                            const std::string& base);
