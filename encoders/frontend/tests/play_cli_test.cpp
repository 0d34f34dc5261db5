// --play on a terminal: tmux types the keys into a private session while
// vaxe64 plays on libsoundio's dummy device.
#include "support/test_support.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace {

class TmuxSession {
public:
    TmuxSession(const ScratchDir& dir, const std::string& script) : m_dir(dir) {
        writeFile(dir.file("run.sh"), script);
        m_ok = tmux("new-session -d -x 100 -y 20 'sh " + dir.file("run.sh") + "'") == 0;
    }
    ~TmuxSession() { tmux("kill-server"); }
    bool started() const { return m_ok; }
    int keys(const std::string& keys) { return tmux("send-keys -t 0 " + keys); }
    // Waits until file holds text (or a minute passes).
    bool waitFor(const std::string& file, const std::string& text) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::filesystem::exists(m_dir.file(file)) && readFile(m_dir.file(file)).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    int tmux(const std::string& command) const {
        const std::string line = "env -u TMUX TERM=xterm tmux -S " + m_dir.file("tmux.sock") + " " + command +
                                 " >/dev/null 2>&1";
        return std::system(line.c_str());
    }
    const ScratchDir& m_dir;
    bool m_ok;
};

// Plays long.wav; the terminal's modes before and after, the exit status and
// standard error land in files.
std::string playScript(const ScratchDir& dir) {
    return "cd " + dir.path().string() +
           "\ntrap : INT\nstty -g > before.txt\n"
           "TAMBERLYNE_SOUNDIO_BACKEND=dummy " TAM_TEST_BINARY_DIR "/bin/vaxe64 --play long.wav 2> err.txt\n"
           "echo $? > rc.txt\nstty -g > after.txt\necho done >> rc.txt\nsleep 60\n";
}

} // namespace

TEST(PlayTerminal, SpacePausesAndResumesAndQEnds) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 8000 -b 16 -c 1 long.wav synth 60 sine 440 vol 0.1");
    TmuxSession session(dir, playScript(dir));
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.waitFor("err.txt", "\nlong\n"));
    session.keys("Space");
    ASSERT_TRUE(session.waitFor("err.txt", "\n[Paused]\n")) << readFile(dir.file("err.txt"));
    session.keys("Space");
    ASSERT_TRUE(session.waitFor("err.txt", "\n[Resumed]\n")) << readFile(dir.file("err.txt"));
    session.keys("q");
    ASSERT_TRUE(session.waitFor("rc.txt", "done"));
    EXPECT_EQ(readFile(dir.file("rc.txt")), "0\ndone\n");
    EXPECT_EQ(readFile(dir.file("after.txt")), readFile(dir.file("before.txt")));
    EXPECT_FALSE(readFile(dir.file("before.txt")).empty());
}

TEST(PlayTerminal, CtrlCLeavesTheTerminalAsItWas) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 8000 -b 16 -c 1 long.wav synth 60 sine 440 vol 0.1");
    TmuxSession session(dir, playScript(dir));
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.waitFor("err.txt", "\nlong\n"));
    session.keys("C-c");
    ASSERT_TRUE(session.waitFor("rc.txt", "done"));
    EXPECT_EQ(readFile(dir.file("rc.txt")), "130\ndone\n");
    EXPECT_EQ(readFile(dir.file("after.txt")), readFile(dir.file("before.txt")));
}
