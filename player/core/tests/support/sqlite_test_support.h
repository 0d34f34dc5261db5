// Helpers of the database tests: a temporary folder, and the sqlite3 program
// run as a separate process (to inspect files, and to hold locks on them).
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace sqltest {

class tempFolder {
public:
    tempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tam-config-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~tempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    tempFolder(const tempFolder&) = delete;
    tempFolder& operator=(const tempFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The sqlite3 program with its standard input and output on pipes.
class sqlite3Process {
public:
    explicit sqlite3Process(const std::string& database) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> args = {"sqlite3", "-batch", database};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawnp(&m_pid, "sqlite3", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        if (rc != 0) throw std::runtime_error("cannot start sqlite3");
        m_in = fdopen(in[1], "w");
        m_out = fdopen(out[0], "r");
    }
    ~sqlite3Process() { finish(); }

    void send(const std::string& text) {
        std::fputs(text.c_str(), m_in);
        std::fflush(m_in);
    }
    // The next output line, without its line feed; empty at the end.
    std::string readLine() {
        std::string line;
        int c;
        while ((c = std::fgetc(m_out)) != EOF && c != '\n')
            line += static_cast<char>(c);
        return line;
    }
    int readChar() { return std::fgetc(m_out); }
    // Closes its input and waits for it.
    void finish() {
        if (m_pid <= 0) return;
        std::fclose(m_in);
        std::fclose(m_out);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    FILE* m_in = nullptr;
    FILE* m_out = nullptr;
};

// Holds an exclusive lock on a database until destroyed.
class exclusiveLock {
public:
    explicit exclusiveLock(const std::string& database) : m_process(database) {
        m_process.send("BEGIN EXCLUSIVE;\nSELECT 'locked';\n");
        m_locked = m_process.readLine() == "locked";
    }
    ~exclusiveLock() { release(); }
    bool locked() const { return m_locked; }
    void release() {
        if (!m_released) {
            m_process.send("ROLLBACK;\n.quit\n");
            m_process.finish();
            m_released = true;
        }
    }

private:
    sqlite3Process m_process;
    bool m_locked = false;
    bool m_released = false;
};

// Runs the statements with sqlite3 on the database and returns its output,
// without the final line feed.
inline std::string sqlite3Query(const std::string& database, const std::string& sql) {
    sqlite3Process process(database);
    process.send(sql + "\n.quit\n");
    std::string output;
    for (;;) {
        const int c = process.readChar();
        if (c == EOF) break;
        output += static_cast<char>(c);
    }
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

} // namespace sqltest
