// Registration runs with a fake updater: a script in the program folder that
// records what it was given and lays out the registry the way the real one
// would, and a launcher that stands in for a refused start.
#include "player/shell/registration/registration_runs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "player/core/startup/startup_state.h"
#include "player/shell/registration/registry_plan_writer.h"
#include "player/shell/registration/registry_utils.h"
#include "player/shell/registration/tests/support/registration_fakes.h"
#include "player/shell/tests/support/shell_env.h"
#include "sdk/service/exceptions.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/thread_per_run_pool.h"
#include "sdk/ui/popup_message.h"

namespace {

namespace fs = std::filesystem;

// A file that does not exist reads as an empty string, so calls() is empty when the updater never
// ran.
std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Records every question and answers it with the button the test chose.
class answering_popup : public popup_message_v3 {
public:
    // The reply is completed before this returns, so a test can check the effect of the answer at
    // once. A null title is recorded as an empty string, and a query without a reply is only
    // recorded.
    void show_query_async(const query& q) override {
        titles.push_back(q.title ? q.title : "");
        buttons.push_back(q.buttons);
        icons.push_back(q.icon);
        if (q.reply.is_valid()) q.reply->on_completion(answer);
    }
    uint32_t show_query(const query&) override { return 0; }

    uint32_t answer = popup_message_v3::buttonNo;
    std::vector<std::string> titles;
    std::vector<uint32_t> buttons;
    std::vector<uint32_t> icons;
};

// Counts the attempt before throwing, so a refused start still shows in runs. exception_aborted is
// how a refusal reaches the caller.
class refusing_launcher : public associations_updater_launcher {
public:
    void run(const std::string&, const std::string&, core_window_handle) override {
        ++runs;
        throw tamberlyne_io::exception_aborted();
    }
    int runs = 0;
};

class RegistrationRuns : public ::testing::Test {
protected:
    void SetUp() override {
        env.api.profile_path = env.folder + "/profile";
        app = fs::path(env.folder) / "app";
        runtime = fs::path(env.folder) / "runtime";
        fs::create_directories(app);
        fs::create_directories(runtime);
        program = (app / "tamberlyne").string();
        machine = env.folder + "/machine";
        // Copied into a string at once, because setenv below may invalidate what getenv returned.
        // An unset variable is remembered as empty.
        saved_runtime = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("TAMBERLYNE_REGISTRY_MACHINE", machine.c_str(), 1);
        ::unsetenv("FAKE_UPDATER_EXIT");

        // Added before the good hive is built further down: build collects the registered
        // services, and the hive has to match what the runs will later compute from the same type.
        types = new service_impl_t<registration_test::fake_file_types>(
            std::vector<registration_test::fake_type>{{"MP3 files", "*.mp3"}});
        env.api.add<input_file_type>(types);
        // The api is given the addresses of fixture members, which is why their place in the class
        // matters.
        env.api.add<tlyn::cpuThreadPool>(&pool);
        env.api.add<main_thread_queue>(&queue);
        env.api.add<popup_message_v3>(&popup);

        // What the real updater would leave: the plan and the extension
        // marker naming this folder.
        registry_plan_write(app / "good-hive", shell_registration_data::build(program));
        install_fake_updater();
        // The start-up state belongs to the whole process and some tests change it, so it is put
        // back before each one.
        tlyn_core::g_startup_state().safe_mode = false;
        tlyn_core::g_startup_state().install_mode = false;
    }
    void TearDown() override {
        // A launcher set by a test is a local of that test's body and already gone here, so the
        // pointer is cleared first. The workers are joined next, before the environment variables
        // they may read are changed.
        associations_updater_launcher_set(nullptr);
        pool.join_all();
        // An empty saved value is treated as not set, so the variable is removed rather than left
        // empty.
        if (saved_runtime.empty())
            ::unsetenv("XDG_RUNTIME_DIR");
        else
            ::setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
        ::unsetenv("TAMBERLYNE_REGISTRY_MACHINE");
    }

    // The script logs the path and the mode of the data file while that file still exists, then
    // copies the good hive over the machine's. The copy comes before the exit, so even a run told
    // to end with 3 leaves the registry in order.
    void install_fake_updater() {
        const fs::path script = app / associations_updater_name;
        std::ofstream(script) << "#!/bin/sh\n"
                                 "here=$(dirname \"$0\")\n"
                                 "echo \"arg=$1\" >>\"$here/calls.log\"\n"
                                 "echo \"mode=$(stat -c %a \"$1\")\" >>\"$here/calls.log\"\n"
                                 "cp \"$here/good-hive\" \"$TAMBERLYNE_REGISTRY_MACHINE\"\n"
                                 "exit ${FAKE_UPDATER_EXIT:-0}\n";
        // A file made through a stream has no execute permission, and without it the script could
        // not be started.
        fs::permissions(script, fs::perms::owner_all);
    }
    std::string calls() { return read(app / "calls.log"); }
    bool runtime_empty() { return fs::is_empty(runtime); }
    // Runs the start-up hook as the program does after start-up, then
    // whatever it queued for the main thread.
    void start_up() {
        // The order matters: joining the pool first makes sure that whatever the worker posts is
        // already in the queue when it is run.
        register_file_types_on_startup();
        pool.join_all();
        queue.run_all();
    }

    // Before the environment, whose registry holds them until it goes.
    service_impl_single_t<tam_testing::thread_per_run_pool> pool;
    // Holds callbacks until run_all, so the test decides when main-thread work happens.
    service_impl_single_t<tam_testing::held_queue> queue;
    service_impl_single_t<answering_popup> popup;
    shell_test::shell_env env;
    service_ptr_t<input_file_type> types;
    fs::path app, runtime;
    std::string program, machine, saved_runtime;
};

TEST_F(RegistrationRuns, ARegistryInOrderStartsNothing) {
    // With the good hive in place the check passes before anything is launched. The missing log
    // shows the script never ran, and the result is still true.
    fs::copy_file(app / "good-hive", machine);
    EXPECT_TRUE(run_associations_updater({}, program));
    EXPECT_FALSE(fs::exists(app / "calls.log"));
    EXPECT_TRUE(runtime_empty());
}

TEST_F(RegistrationRuns, AnotherCopysExtensionMarkerStartsTheUpdater) {
    fs::copy_file(app / "good-hive", machine);
    {
        platform::registry_hive_writer writer;
        // The writer opens the copied hive and changes one value in it, so the path of the
        // extension is the only difference from a registry in order.
        ASSERT_EQ(writer.begin(machine), 0);
        writer.create_key("SOFTWARE\\Classes\\CLSID\\{0A35F9F4-F4BE-471A-890D-E09FFA6B38AD}\\InprocServer32")
            .set_value("", platform::reg_sz, "/opt/other/tamberlyne-shell-extension");
        ASSERT_EQ(writer.commit(), 0);
    }
    EXPECT_TRUE(run_associations_updater({}, program));
    // The data file is created in the runtime folder under a name starting with "hax"; the rest of
    // the name is left open.
    EXPECT_NE(calls().find("arg=" + runtime.string() + "/hax"), std::string::npos) << calls();
    // The script put the good hive back, so the marker names this program's folder again.
    EXPECT_TRUE(shell_extension_registered_here(shell_registry_hives(),
                                                platform::registry_root::local_machine, program));
}

TEST_F(RegistrationRuns, TheDataFileIsPrivateAndOnlyLivesWhileTheUpdaterRuns) {
    for (const char* exit_code : {"0", "3"}) {
        // Without a hive the updater has to start in each pass, and removing the log makes the
        // mode found below come from this pass. Removing a file that is not there is no error.
        fs::remove(machine);
        fs::remove(app / "calls.log");
        ::setenv("FAKE_UPDATER_EXIT", exit_code, 1);
        // True for exit code 3 as well: the hive is in order afterwards, so a nonzero exit alone
        // does not make the run fail.
        EXPECT_TRUE(run_associations_updater({}, program));
        EXPECT_NE(calls().find("mode=600"), std::string::npos) << calls();
        EXPECT_TRUE(runtime_empty()) << "exit " << exit_code;
    }
    // The updater left the registry in order: the next run starts nothing.
    fs::remove(app / "calls.log");
    EXPECT_TRUE(run_associations_updater({}, program));
    EXPECT_FALSE(fs::exists(app / "calls.log"));
}

TEST_F(RegistrationRuns, AMissingUpdaterIsOneConsoleLineAndFalse) {
    fs::remove(app / associations_updater_name);
    // Empties the console, so that the count below covers this one call.
    env.console->take();
    EXPECT_FALSE(register_file_types_reporting({}, program));
    const auto lines = env.console->take();
    ASSERT_EQ(lines.size(), 1u);
    // Searching backwards from position 0 can match only there, which makes this a test for the
    // prefix.
    EXPECT_EQ(lines[0].rfind("Unable to register as the default program: ", 0), 0u) << lines[0];
    // The failed start must not leave the data file behind either.
    EXPECT_TRUE(runtime_empty());
    // The same failure seen one level lower: run_associations_updater throws, and
    // register_file_types_reporting turns that into the console line and false.
    EXPECT_THROW(run_associations_updater({}, program), exception_win32);
}

TEST_F(RegistrationRuns, ARefusalAtStartUpAsksUntilTheAnswerIsYes) {
    refusing_launcher refusing;
    associations_updater_launcher_set(&refusing);
    ASSERT_TRUE(cfg_register_types_on_startup.get());

    // No keeps the setting, so the next start tries and asks again; Yes further down is what
    // switches it off.
    popup.answer = popup_message_v3::buttonNo;
    start_up();
    ASSERT_EQ(popup.titles.size(), 1u);
    EXPECT_EQ(popup.titles[0], "tamberlyne: file type registration");
    EXPECT_EQ(popup.buttons[0], popup_message_v3::buttonYes | popup_message_v3::buttonNo);
    EXPECT_EQ(popup.icons[0], popup_icon::none);
    EXPECT_TRUE(cfg_register_types_on_startup.get());

    popup.answer = popup_message_v3::buttonYes;
    start_up();
    EXPECT_EQ(popup.titles.size(), 2u);
    EXPECT_FALSE(cfg_register_types_on_startup.get());

    // Off now: a plain start runs nothing, asks nothing.
    start_up();
    // Two starts reached the launcher, one answered No and one Yes. The third stopped at the
    // setting, so neither count moved.
    EXPECT_EQ(refusing.runs, 2);
    EXPECT_EQ(popup.titles.size(), 2u);

    // "install" runs even so, and a refusal then asks nothing.
    tlyn_core::g_startup_state().install_mode = true;
    start_up();
    // Install mode goes past the setting that is off, which makes this the third attempt, while
    // the number of questions stays at two.
    EXPECT_EQ(refusing.runs, 3);
    EXPECT_EQ(popup.titles.size(), 2u);
}

TEST_F(RegistrationRuns, PortableSafeAndQuietStartsRunNothing) {
    refusing_launcher refusing;
    associations_updater_launcher_set(&refusing);
    struct mode_case {
        const char* what;
        bool portable, safe, quiet;
    } cases[] = {
        {"portable", true, false, false}, {"safe", false, true, false}, {"quiet", false, false, true}};
    // All three flags are assigned in every pass, so exactly one mode is on at a time and none
    // lingers from the case before.
    for (const mode_case& c : cases) {
        env.api.portable_mode = c.portable;
        env.api.quiet_mode = c.quiet;
        tlyn_core::g_startup_state().safe_mode = c.safe;
        // Install mode forces a run even when the setting is off, so having it on here shows that
        // portable, safe and quiet each take precedence over it.
        tlyn_core::g_startup_state().install_mode = true;
        register_file_types_on_startup();
        // The hook is called without start_up: a pool that started no thread already shows that no
        // work was handed over, so there is nothing to join or to run.
        EXPECT_EQ(pool.started(), 0u) << c.what;
    }
    EXPECT_EQ(refusing.runs, 0);
}

} // namespace
