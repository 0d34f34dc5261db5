// --play on a terminal: tmux types the keys into a private session while
// vaxe64 plays on libsoundio's dummy device.
#include "support/test_support.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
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
            if (std::filesystem::exists(m_dir.file(file)) &&
                readFile(m_dir.file(file)).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    int tmux(const std::string& command) const {
        const std::string line =
            "env -u TMUX TERM=xterm tmux -S " + m_dir.file("tmux.sock") + " " + command + " >/dev/null 2>&1";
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

// A session playing a minute of sine, past the first track name.
struct Playing {
    ScratchDir dir;
    std::unique_ptr<TmuxSession> session;
    Playing() {
        sox(dir.path(), "-n -r 8000 -b 16 -c 1 long.wav synth 60 sine 440 vol 0.1");
        session = std::make_unique<TmuxSession>(dir, playScript(dir));
    }
    bool started() const { return session->started() && session->waitFor("err.txt", "\nlong\n"); }
    std::string file(const std::string& name) const { return readFile(dir.file(name)); }
};

} // namespace

TEST(PlayTerminal, SpacePausesAndResumesAndQEnds) {
    Playing play;
    ASSERT_TRUE(play.started());
    play.session->keys("Space");
    ASSERT_TRUE(play.session->waitFor("err.txt", "\n[Paused]\n")) << play.file("err.txt");
    play.session->keys("Space");
    ASSERT_TRUE(play.session->waitFor("err.txt", "\n[Resumed]\n")) << play.file("err.txt");
    play.session->keys("q");
    ASSERT_TRUE(play.session->waitFor("rc.txt", "done"));
    EXPECT_EQ(play.file("rc.txt"), "0\ndone\n");
    EXPECT_EQ(play.file("after.txt"), play.file("before.txt"));
    EXPECT_FALSE(play.file("before.txt").empty());
}

TEST(PlayTerminal, CtrlCLeavesTheTerminalAsItWas) {
    Playing play;
    ASSERT_TRUE(play.started());
    play.session->keys("C-c");
    ASSERT_TRUE(play.session->waitFor("rc.txt", "done"));
    EXPECT_EQ(play.file("rc.txt"), "130\ndone\n");
    EXPECT_EQ(play.file("after.txt"), play.file("before.txt"));
}

TEST(PlayTerminal, KeysFromARedirectedInputAreNotRead) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 8000 -b 16 -c 1 a.wav synth 0.5 sine 440 vol 0.1");
    sox(dir.path(), "-n -r 8000 -b 16 -c 1 b.wav synth 0.5 sine 660 vol 0.1");
    const std::string out = shellOutput(
        dir.path(), "{ printf 'q q q' | TAMBERLYNE_SOUNDIO_BACKEND=dummy " TAM_TEST_BINARY_DIR
                    "/bin/vaxe64 --play a.wav b.wav; echo rc=$?; } 2>&1 | tr '\\r' '\\n'");
    EXPECT_NE(out.find("\na\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nb\n"), std::string::npos) << out;
    EXPECT_NE(out.find("4000/4000 samples processed"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
}

// Without a sound server the backends are tried in turn, down to the dummy
// device; none of them may take standard input, from which this run reads
// its audio.
TEST(PlayPipe, AnInputReadFromStandardInputSurvivesBackendsThatCannotConnect) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 48000 -b 16 -c 2 long.wav synth 3 sine 440 vol 0.1");
    const std::string out = shellOutput(
        dir.path(), "{ cat long.wav | env -u TAMBERLYNE_SOUNDIO_BACKEND PULSE_SERVER=unix:" + dir.file("no-server") +
                        " " TAM_TEST_BINARY_DIR "/bin/vaxe64 --play -; echo rc=$?; } 2>&1 | tr '\\r' '\\n'");
    EXPECT_NE(out.find("144000/144000 samples processed"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
}
