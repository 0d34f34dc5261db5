/*
 * Calls the profile functions directly inside the test process: the question after an unclean end,
 * the marker that silences it, the hard reset and the lock file. These functions are not given a
 * folder but work on the process-wide state from g_startup_state(), so the fixture points that
 * state at a new temporary folder and clears its flags before each test. A scripted prompt stands
 * for the user and counts how often it is asked. Results are read from the state's flags and from
 * what is left in the folder.
 */
#include "player/core/startup/profile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>

#include <filesystem>
#include <fstream>

#include "player/core/startup/app_exceptions.h"
#include "player/core/startup/startup_state.h"

using namespace tlyn_core;
namespace fs = std::filesystem;

namespace {

class scripted_prompt : public abnormal_shutdown_prompt {
public:
    scripted_prompt(abnormal_shutdown_choice choice, bool box) : m_choice(choice), m_box(box) {}
    abnormal_shutdown_choice ask(bool& do_not_show_again) override {
        ++asked;
        do_not_show_again = m_box;
        return m_choice;
    }
    int asked = 0;

private:
    abnormal_shutdown_choice m_choice;
    bool m_box;
};

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be an array of its
        // own, not a string literal.
        char pattern[] = "/tmp/tam-profile-XXXXXX";
        root = ::mkdtemp(pattern);
        state().profile_path = root;
        // The state is shared by the tests of this process, so a flag set by one would still be
        // set in the next.
        state().safe_mode = false;
        state().troubleshooter_requested = false;
        state().legacy_portable_layout = false;
    }
    void TearDown() override { fs::remove_all(root); }
    static startup_state& state() { return g_startup_state(); }
    std::string root;
};

} // namespace

TEST_F(ProfileTest, AbnormalShutdownChoices) {
    const struct {
        abnormal_shutdown_choice choice;
        bool box;
        bool safe;
        bool troubleshooter;
        bool stops;
    } cases[] = {
        {abnormal_shutdown_safe_mode, false, true, false, false},
        {abnormal_shutdown_normal, true, false, false, false},
        {abnormal_shutdown_troubleshooter, false, false, true, false},
        {abnormal_shutdown_closed, true, false, false, true},
    };
    for (const auto& c : cases) {
        // Each case needs a folder and flags of its own: the marker left by the second case would
        // keep the third from being asked.
        SetUp();
        scripted_prompt prompt(c.choice, c.box);
        if (c.stops)
            EXPECT_THROW(abnormal_shutdown_dialog(prompt), exception_shutdownrequest);
        else
            abnormal_shutdown_dialog(prompt);
        EXPECT_EQ(state().safe_mode.load(), c.safe) << c.choice;
        EXPECT_EQ(state().troubleshooter_requested.load(), c.troubleshooter) << c.choice;
        // A closed dialog decided nothing, so its check box is not kept.
        EXPECT_EQ(fs::exists(root + "/nobadshutdown"), c.box && !c.stops) << c.choice;
        TearDown();
    }
}

TEST_F(ProfileTest, NoBadShutdownMarkerSkipsTheQuestion) {
    nobadshutdown_set(true);
    EXPECT_TRUE(nobadshutdown_get());
    scripted_prompt prompt(abnormal_shutdown_closed, false);
    abnormal_shutdown_dialog(prompt);
    EXPECT_EQ(prompt.asked, 0);
    nobadshutdown_set(false);
    EXPECT_FALSE(fs::exists(root + "/nobadshutdown"));
}

TEST_F(ProfileTest, HardResetKeepsUserComponentsWhenAsked) {
    // Folders with something inside, even for config.sqlite, so the reset has to remove whole
    // trees.
    for (const char* name : {"user-components", "user-components-x64", "config.sqlite", "playlists-v2.0"})
        fs::create_directories(root + "/" + name + "/inner");
    perform_hard_reset(true);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(root))
        left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"user-components", "user-components-x64"}));
    perform_hard_reset(false);
    EXPECT_TRUE(fs::is_empty(root));
}

TEST_F(ProfileTest, HardResetDoesNothingInLegacyPortableLayout) {
    fs::create_directories(root + "/configuration");
    state().legacy_portable_layout = true;
    perform_hard_reset(false);
    EXPECT_TRUE(fs::exists(root + "/configuration"));
}

TEST_F(ProfileTest, LockTakenTwiceIsRefused) {
    scripted_prompt prompt(abnormal_shutdown_normal, false);
    acquire_profile_lock(prompt);
    EXPECT_TRUE(profile_lock_held());
    EXPECT_FALSE(state().previous_run_unclean.load());
    // Another open of the file is another holder, as a second process is.
    const int other = ::open((root + "/running").c_str(), O_WRONLY);
    // flock ties the lock to the open file, not to the process, so this second open is refused
    // here too; LOCK_NB makes it fail instead of waiting.
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
    release_profile_lock();
    EXPECT_FALSE(fs::exists(root + "/running"));

    // A file that is there but locked by nobody is what a crashed run leaves.
    std::ofstream(root + "/running") << "";
    acquire_profile_lock(prompt);
    EXPECT_TRUE(state().previous_run_unclean.load());
    // The first lock found no file and asked nothing, so this is the count of the second alone.
    EXPECT_EQ(prompt.asked, 1);
    forget_profile_lock();
    EXPECT_TRUE(fs::exists(root + "/running")) << "a forgotten lock leaves the file for the next start";
}
