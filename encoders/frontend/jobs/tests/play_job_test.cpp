// The play loop against a scripted player: which track and position plays
// after each key.
#include "encoders/frontend/jobs/play_job.h"

#include "encoders/frontend/log.h"
#include "encoders/sources/tests/support/counting_source.h"
#include "encoders/frontend/tests/support/test_support.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

constexpr int64_t kRate = 8000;
// One minute, 480000 frames, per track.
constexpr int64_t kLength = 60 * kRate;

struct Write {
    std::string name;
    int64_t start;
    int64_t frames;
};

// A key pressed at the first write of track at or after frame at that comes
// after the previous key.
// The frames still queued at the press are subtracted from the decoded
// position, which is start + 4096 after the write.
struct Press {
    // Presses are consumed strictly in script order, so one that never matches blocks those after
    // it. Since writes begin at multiples of 4096 in a track played from 0, a press at 24000
    // happens at the write that starts at 24576.
    std::string track;
    int64_t at;
    int key;
    int64_t buffered = 0;
};

// Everything written is heard at once; keys come from the script.
class ScriptedPlayer : public IPlayer {
public:
    explicit ScriptedPlayer(std::vector<Press> script) : m_script(std::move(script)) {}
    void open(const AudioStreamBasicDescription&, uint32_t) override { ++opens; }
    // A transition is recorded when the name changes or when start does not continue the previous
    // write. A restart therefore shows up even within one track: after a write of frames 0 to 4096
    // of "a", another write at 0 adds a second "a@0".
    void writeSamples(const void*, size_t, size_t frames, const std::string& name, int64_t start) override {
        if (writes.empty() || writes.back().name != name ||
            writes.back().start + writes.back().frames != start)
            transitions.push_back(name + "@" + std::to_string(start));
        writes.push_back({name, start, int64_t(frames)});
        // At most one press is taken per write, after the write itself has been recorded. The key
        // is handed to the play loop through the command fields, and m_next moves on in the last
        // assignment.
        if (m_next < m_script.size() && m_script[m_next].track == name && start >= m_script[m_next].at) {
            commandPending = true;
            command = m_script[m_next].key;
            framesBufferedAtFlush = m_script[m_next++].buffered;
        }
    }
    // Reports the start of the latest write, not its end. The outputs are left untouched while
    // nothing has been written.
    bool audibleSegment(std::string* name, int64_t* position) override {
        if (writes.empty()) return false;
        *name = writes.back().name;
        *position = writes.back().start;
        return false; // heard already: the last job need not wait
    }
    // Returns true once per change of name. m_shown remembers the last name reported, so
    // restarting the same track does not announce it again.
    bool nameChanged(std::string* name) override {
        if (writes.empty() || writes.back().name == m_shown) return false;
        *name = m_shown = writes.back().name;
        return true;
    }
    void drain() override { ++drains; }
    void setPaused(bool pause) override {
        paused = pause;
        pauses.push_back(pause);
    }

    std::vector<Write> writes;
    std::vector<std::string> transitions;
    std::vector<bool> pauses;
    int opens = 0;
    int drains = 0;

private:
    std::vector<Press> m_script;
    size_t m_next = 0;
    std::string m_shown;
};

// Fails after failAfter frames.
class FailingSource : public CountingSource {
public:
    FailingSource() : CountingSource(kLength, 1, kRate) {}
    // Gives exactly 10000 frames, 1.25 s at kRate, by shortening the last read; the next call
    // throws. The track thus fails after part of it has already been written to the player.
    size_t readSamples(void* buffer, size_t count) override {
        if (getPosition() >= 10000) throw std::runtime_error("decoder broke");
        return CountingSource::readSamples(buffer, std::min<size_t>(count, 10000 - getPosition()));
    }
};

// Keeps the player alive after the loop has ended so that tests can look at its drains and pauses.
struct PlayRun {
    std::vector<std::string> transitions;
    std::string log;
    std::unique_ptr<ScriptedPlayer> player;
};

// Runs the play loop to its end over the given sources, or over three one-minute tracks if the
// list is empty. At most three sources fit, since the names come from a fixed array.
PlayRun play(std::vector<Press> script, std::vector<std::shared_ptr<ISeekableSource>> sources = {}) {
    if (sources.empty())
        for (int i = 0; i < 3; ++i)
            sources.push_back(std::make_shared<CountingSource>(kLength, 1, kRate));
    std::vector<Job> jobs;
    const char* names[] = {"a", "b", "c"};
    for (size_t i = 0; i < sources.size(); ++i)
        jobs.push_back({sources[i], names[i]});
    Options opts;
    opts.job_kind = kJobPlay;
    opts.verbosity = 0;
    PlayRun run;
    run.player = std::make_unique<ScriptedPlayer>(std::move(script));
    // Descriptor 2 is captured before the log is attached to it, and the log is reset before the
    // text is collected, so run.log holds what the loop logged in between.
    CapturedFd err(2);
    Log::instance().enableStderr();
    playJobsWith(*run.player, jobs, opts);
    Log::instance().reset();
    run.log = err.text();
    run.transitions = run.player->transitions;
    return run;
}

using Names = std::vector<std::string>;

} // namespace

TEST(PlayLoop, KeysChooseTrackAndPosition) {
    // Frame 464000, two seconds before the end of a track: where Left lands when it crosses back
    // into the previous track.
    const std::string nearEnd = std::to_string(kLength - 2 * kRate);
    struct Case {
        const char* what;
        std::vector<Press> script;
        Names transitions;
    };
    // Positions follow from the write that triggers the key. Left at 81920 acts on 81920 + 4096 =
    // 86016 and goes back 8000 frames to 78016; with 8000 more still queued it reaches 70016. Page
    // Up at 8 s acts on 69632, about 8.7 s, and restarts the track, but with 48000 queued only
    // 21632, about 2.7 s, was heard, so the previous track plays. Left at the start of track 1
    // would give 4096 - 8000, which is held at 0.
    const Case cases[] = {
        {"Page Up 3 s into track 2",
         {{"b", 3 * kRate, kKeyPrevious}, {"a", 0, kKeyQuit}},
         {"a@0", "b@0", "a@0"}},
        {"Page Up 8 s into track 2",
         {{"b", 8 * kRate, kKeyPrevious}, {"b", 0, kKeyQuit}},
         {"a@0", "b@0", "b@0"}},
        {"Page Up in track 1", {{"a", 1 * kRate, kKeyPrevious}, {"a", 0, kKeyQuit}}, {"a@0", "a@0"}},
        {"Page Up 8 s decoded, 6 s still queued",
         {{"b", 8 * kRate, kKeyPrevious, 6 * kRate}, {"a", 0, kKeyQuit}},
         {"a@0", "b@0", "a@0"}},
        {"Left 0.5 s into track 2", {{"b", 0, kKeyBack}, {"a", 0, kKeyQuit}}, {"a@0", "b@0", "a@" + nearEnd}},
        {"Left 0.5 s into track 1", {{"a", 0, kKeyBack}, {"a", 0, kKeyQuit}}, {"a@0", "a@0"}},
        {"Left 10 s into track 1", {{"a", 81920, kKeyBack}, {"a", 0, kKeyQuit}}, {"a@0", "a@78016"}},
        {"Left 10 s into track 1, 1 s queued",
         {{"a", 81920, kKeyBack, kRate}, {"a", 0, kKeyQuit}},
         {"a@0", "a@70016"}},
        {"Right in the last second",
         {{"a", kLength - kRate / 2, kKeyForward}, {"b", 0, kKeyQuit}},
         {"a@0", "b@0"}},
        {"Home", {{"b", 20 * kRate, kKeyRestart}, {"b", 0, kKeyQuit}}, {"a@0", "b@0", "b@0"}},
        {"End", {{"a", 20 * kRate, kKeyNext}, {"b", 0, kKeyQuit}}, {"a@0", "b@0"}},
        {"Page Down", {{"a", 20 * kRate, kKeyNextPage}, {"b", 0, kKeyQuit}}, {"a@0", "b@0"}},
        {"Esc in track 2", {{"b", 2 * kRate, kKeyQuit}}, {"a@0", "b@0"}},
    };
    for (const Case& c : cases) {
        PlayRun run = play(c.script);
        EXPECT_EQ(run.transitions, c.transitions) << c.what;
        // Each script ends with the quit key, and quitting must not wait for queued audio to play
        // out.
        EXPECT_EQ(run.player->drains, 0) << c.what;
    }
}

TEST(PlayLoop, PlaysEveryTrackThenDrainsAndNamesEach) {
    // With an empty script no key interrupts the run, so all three tracks play through and the
    // single drain comes at the end.
    PlayRun run = play({});
    EXPECT_EQ(run.transitions, (Names{"a@0", "b@0", "c@0"}));
    EXPECT_EQ(run.player->drains, 1);
    // The newlines around each letter make it match only as a line of its own, not inside another
    // message.
    for (const char* name : {"\na\n", "\nb\n", "\nc\n"})
        EXPECT_NE(run.log.find(name), std::string::npos) << run.log;
}

TEST(PlayLoop, SpacePausesAndResumes) {
    PlayRun run = play({{"a", kRate, kKeyPause}, {"a", 2 * kRate, kKeyPause}, {"a", 3 * kRate, kKeyQuit}});
    // The same key does both: the first press pauses and the second resumes.
    EXPECT_EQ(run.player->pauses, (std::vector<bool>{true, false}));
    const size_t paused = run.log.find("\n[Paused]\n");
    ASSERT_NE(paused, std::string::npos) << run.log;
    // The search begins at the pause message, so a resume logged before it would not count.
    EXPECT_NE(run.log.find("\n[Resumed]\n", paused), std::string::npos) << run.log;
    EXPECT_EQ(run.transitions, (Names{"a@0"})); // pausing does not move the stream
}

TEST(PlayLoop, AFailingTrackIsReportedAndTheNextOnePlays) {
    PlayRun run =
        play({}, {std::make_shared<FailingSource>(), std::make_shared<CountingSource>(kLength, 1, kRate)});
    EXPECT_NE(run.log.find("\nERROR: decoder broke\n"), std::string::npos) << run.log;
    // The frames of "a" before the failure are contiguous and make one transition; "b" then begins
    // at its own start. The drain still happens once, as after a run without errors.
    EXPECT_EQ(run.transitions, (Names{"a@0", "b@0"}));
    EXPECT_EQ(run.player->drains, 1);
}
