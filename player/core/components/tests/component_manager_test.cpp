/*
 * Runs the program's start-up and shutdown against throwaway folders and checks the outcome
 * through the service registry, the loaded records and the report of failed components. Services
 * defined at file scope stand in for modules or record what happens during start-up, writing to
 * globals that SetUp resets. A test whose on_app_init returns goes on to call on_app_shutdown,
 * because registry and records belong to the process and the next test starts from them. Where
 * on_app_init throws, there is no shutdown call, so start-up has to undo its own work.
 */
#include "player/core/components/component_manager.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/shared/crash_handler.h"
#include "player/core/components/component_exceptions.h"
#include "player/core/components/core_identity.h"
#include "player/core/components/tests/plugin/test_plugin_service.h"
#include "plugins/video/testing/input_side_services.h"
#include "sdk/filesystem/file_handle.h"
#include "sdk/input/tag_processor.h"
#include "sdk/metadb/file_info.h"
#include "sdk/playback/dsp.h"
#include "sdk/service/component.h"
#include "sdk/service/initquit.h"
#include "sdk/ui_element.h"

namespace fs = std::filesystem;

namespace {

// Lets a test look at the plug-in's services while they are started, from
// inside the start-up sequence.
bool g_validator_refuses = false;
// Keeps references beyond start-up, so a test can still ask the services for their state after
// on_app_init has thrown.
std::vector<service_ptr_t<test_plugin_service>> g_seen_started;

// Start-up asks this after the services have been started, which makes it a window on them and, by
// refusing, a way to make start-up fail late.
class recording_validator : public component_installation_validator {
public:
    bool is_installed_correctly() override {
        service_enum_t<test_plugin_service> e;
        service_ptr_t<test_plugin_service> s;
        // Services that do not report themselves started are passed over, so a list left empty
        // means the question came too early or no plug-in was loaded.
        while (e.next(s))
            if (s->services_started()) g_seen_started.push_back(s);
        return !g_validator_refuses;
    }
};
// This factory and the ones below are globals, built before main, so they serve every test in the
// program.
service_factory_single_t<recording_validator> g_validator;

// The program's resampler comes with the playback module, which this test
// program does not link; this one answers the core's resampler check.
class stand_in_resampler : public resampler_entry {
public:
    void get_name(zcl::string_base& out) override { out.set_bounded("Stand-in resampler"); }
    bool get_default_preset(dsp_preset&) override { return false; }
    bool instantiate(service_ptr_t<dsp>&, const dsp_preset&) override { return false; }
    GUID get_guid() override { return {0x5EED0002, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}}; }
    bool have_config_popup() override { return false; }
    bool show_config_popup(dsp_preset&, const core_window_handle&) override { return false; }
    bool is_conversion_supported(unsigned, unsigned) override { return true; }
    bool create_preset(dsp_preset&, unsigned, float) override { return false; }
    float get_priority() override { return 0; }
};
// Registered under dsp_entry, because a resampler is one kind of DSP entry and is listed among
// them.
service_factory_single_t<stand_in_resampler, dsp_entry> g_resampler;

// Likewise the element host comes with the user-interface module.
class stand_in_element_host : public ui_element_common_methods {};
service_factory_single_t<stand_in_element_host, ui_element_common_methods> g_element_host;

// The stages in the order they were announced; a full start is expected to give 10, then 20.
std::vector<uint32_t> g_stages;
class stage_recorder : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override { g_stages.push_back(stage); }
};
service_factory_single_t<stage_recorder> g_stage_recorder;

class ComponentManager : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tam-manager-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "program" / "components");
        fs::create_directories(root / "profile");
        options.program_folder = (root / "program").string();
        options.profile_folder = (root / "profile").string();
        // The callback captures the fixture, so it may be called only while the test object lives.
        options.console = [this](const std::string& line) { console.push_back(line); };
        // These folders hold test plug-ins only; the standard input
        // component's check has tests of its own below, and this program
        // links no ReplayGain scanner.
        std::erase_if(options.checks, [](const critical_service_check& check) {
            return std::string(check.name) == "tag_processor_trailing" ||
                   std::string(check.name) == "replaygain_scanner_entry";
        });
        // The globals outlive the fixture, so what an earlier test recorded or switched on is
        // dropped here.
        g_seen_started.clear();
        g_stages.clear();
        g_validator_refuses = false;
    }
    void TearDown() override { fs::remove_all(root); }

    void install(const char* target, const std::string& name) {
        // Without an overwrite option copy_file throws if the name is taken, so a test cannot
        // install two plug-ins under one name by mistake.
        fs::copy_file(fs::path(TAM_TEST_BINARY_DIR) / "bin" / (std::string(target) + ".so"),
                      root / "program" / "components" / name);
    }

    fs::path root;
    component_manager_options options;
    std::vector<std::string> console;
};

TEST_F(ComponentManager, PluginServiceIsFoundStartedAndStoppedAtExit) {
    install("tam_testplugin", "tam_first.so");
    // Refused for its newer SDK version, to give the report something to show while the rest of
    // the start goes on.
    install("tam_testplugin_v82", "tam_newer.so");
    component_manager::on_app_init(options);

    service_ptr_t<test_plugin_service> service = std_api_get<test_plugin_service>();
    ASSERT_TRUE(service.is_valid());
    EXPECT_EQ(service->answer(), 42);
    EXPECT_TRUE(service->services_started());
    EXPECT_EQ(service->count_own_class(), 1u)
        << "the plug-in reaches the registry through its own API pointer";
    EXPECT_EQ(g_stages, (std::vector<uint32_t>{10, 20}));

    // The core is on the list first, then the plug-in.
    auto& loaded = component_records::program().loaded;
    // Core and tam_first. The refused tam_newer has no entry here and turns up in the report
    // instead.
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded.begin()->first, "Core");

    const std::string report = component_manager::failed_components_report();
    EXPECT_NE(report.find("tam_newer.so"), std::string::npos);
    EXPECT_NE(report.find(component_messages::newer_sdk), std::string::npos);

    component_manager::on_app_shutdown();
    // The service pointer is still held and this call runs code inside the plug-in, so shutdown
    // must leave the library mapped.
    EXPECT_FALSE(service->services_started());
    // The class was known through the plug-in alone, so it must be gone once the plug-in's
    // factories are off the list.
    EXPECT_EQ(g_core_api->find_service_class(test_plugin_service::class_guid), nullptr);
}

namespace {

// Runs in the death test's child process. The log path has to be set before the signal is raised,
// and after writing the report the handler must let SIGSEGV end the process, or KilledBySignal
// would not match.
void crash_after_loading(const std::string& log) {
    crash_handler_install();
    crash_handler_set_log_path(log.c_str());
    ::raise(SIGSEGV);
}

} // namespace

TEST_F(ComponentManager, CrashReportListsTheLoadedComponentsWithVersions) {
    install("tam_testplugin", "tam_first.so");
    install("tam_testplugin_v80", "tam_second.so");
    component_manager::on_app_init(options);
    const std::string log = (root / "crash.log").string();
    // The child writes into the parent's folder: a forked child.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(crash_after_loading(log), ::testing::KilledBySignal(SIGSEGV), "");
    // The crash ended the child alone. The parent still has its components running and must shut
    // them down.
    component_manager::on_app_shutdown();
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The searches below start at this heading, so a component name earlier in the report does not
    // count.
    const auto components = text.find("Components:\n");
    ASSERT_NE(components, std::string::npos) << text;
    EXPECT_NE(text.find("Test plug-in 1.0 (tam_first.so)\n", components), std::string::npos) << text;
    // Both plug-ins give the same name and version, so the file name is what tells the two lines
    // apart.
    EXPECT_NE(text.find("Test plug-in 1.0 (tam_second.so)\n", components), std::string::npos) << text;
    EXPECT_NE(
        text.find(std::string(core_identity::component_name) + " " + core_identity::version, components),
        std::string::npos)
        << text;
}

TEST_F(ComponentManager, StagedChangesAreAppliedBeforeTheScan) {
    const fs::path user = user_components_folder(options.profile_folder);
    const fs::path plugin = fs::path(TAM_TEST_BINARY_DIR) / "bin" / "tam_testplugin.so";
    // A staged install waits in pending under the component's own folder name; start-up has to
    // move it up one level before it scans.
    fs::create_directories(user / "pending" / "tam_staged");
    fs::copy_file(plugin, user / "pending" / "tam_staged" / "tam_staged.so");
    fs::create_directories(user / "tam_gone");
    fs::copy_file(fs::path(TAM_TEST_BINARY_DIR) / "bin" / "tam_testplugin_v82.so", user / "tam_gone" / "tam_gone.so");
    // The folder is still there when start-up begins. Its removal is expected to be done by the
    // time on_app_init returns.
    tlyn::queue_component_removal(user.string(), "tam_gone");

    ASSERT_NO_THROW(component_manager::on_app_init(options));
    auto& loaded = component_records::program().loaded;
    std::vector<std::string> names;
    // The names are copied out first, because the comparison comes after shutdown, when the
    // records need no longer hold them.
    for (const auto& entry : loaded)
        names.push_back(entry.first);
    component_manager::on_app_shutdown();
    // tam_staged has to load in the very start that installs it, not in the one after.
    EXPECT_EQ(names, (std::vector<std::string>{"Core", "tam_staged"}));
    EXPECT_FALSE(fs::exists(user / "pending"));
    EXPECT_FALSE(fs::exists(user / "tam_gone"));
}

TEST_F(ComponentManager, MissingCriticalServiceStopsStartUpAndStopsServices) {
    install("tam_testplugin", "tam_second.so");
    // Replaces the whole list with one check for a GUID that nothing here registers. exactly_one
    // then finds none, and start-up must stop.
    options.checks = {{"test_missing_service",
                       {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}},
                       critical_service_check::exactly_one,
                       zcl::guid_null,
                       true}};
    EXPECT_THROW(component_manager::on_app_init(options), exception_installdamaged);
    // No shutdown was called, so on_app_init itself must have taken the plug-in's class out of the
    // registry before it threw.
    EXPECT_EQ(g_core_api->find_service_class(test_plugin_service::class_guid), nullptr);
}

TEST_F(ComponentManager, FailureAfterServicesStartedDeinitialisesThem) {
    install("tam_testplugin", "tam_third.so");
    // The validator is asked once services run, so this failure comes later than a missing
    // critical service and has more to undo.
    g_validator_refuses = true;
    EXPECT_THROW(component_manager::on_app_init(options), exception_installdamaged);
    // Guards the loop below, which would pass without checking anything if no started service had
    // been seen.
    ASSERT_FALSE(g_seen_started.empty());
    for (const auto& s : g_seen_started)
        EXPECT_FALSE(s->services_started());
}

TEST_F(ComponentManager, ShippedPluginsLoadAndNameThemselves) {
    const fs::path built = fs::path(TAM_TEST_BINARY_DIR) / "bin" / "components";
    // These are the real plug-ins from the build's components folder, not the small test ones that
    // install() copies.
    for (const char* name : {"tam_input_std.so", "tam_input_ffmpeg.so"})
        fs::copy_file(built / name, root / "program" / "components" / name);
    // The decoder's windows come from the program's window layer beside it.
    fs::copy_file(built.parent_path() / "libtamberlyne-ui.so", root / "program" / "libtamberlyne-ui.so");
    component_manager::on_app_init(options);
    EXPECT_EQ(component_manager::failed_components_report(), "");
    std::map<std::string, std::pair<std::string, std::string>> seen; // name: version, file name
    service_enum_t<componentversion> versions;
    service_ptr_t<componentversion> version;
    // Walks the version service of every module in the registry and files the answers by component
    // name, so the order of registration does not matter.
    while (versions.next(version)) {
        zcl::stringLite name, text, file;
        version->get_component_name(name);
        version->get_component_version(text);
        version->get_file_name(file);
        seen[name.c_str()] = {text.c_str(), file.c_str()};
    }
    // operator[] adds an empty pair for an unknown name, so a component that did not load fails
    // the comparison and does not throw. This one carries the core's version, the decoder its own
    // 0.9.
    EXPECT_EQ(seen["Standard Input Array"],
              std::make_pair(std::string(core_identity::version), std::string("tam_input_std.so")));
    EXPECT_EQ(seen["External FFmpeg Decoder"], std::make_pair(std::string("0.9"), std::string()));
    component_manager::on_app_shutdown();
}

// The last 128 bytes of a file: an ID3v1 tag with this title.
std::vector<uint8_t> with_id3v1_title(const std::string& title) {
    // 1000 bytes of filler stand for the audio. With the 128-byte tag behind them the file has
    // 1128 bytes and the tag starts at 1000.
    std::vector<uint8_t> bytes(1000, 0x55);
    std::vector<uint8_t> tag(128, 0);
    std::copy_n("TAG", 3, tag.begin());
    // The title field starts right after "TAG" and is 30 bytes long. A longer title would run into
    // the artist field; a shorter one is ended by the zeros already there.
    std::copy(title.begin(), title.end(), tag.begin() + 3);
    tag[127] = 255; // no genre
    bytes.insert(bytes.end(), tag.begin(), tag.end());
    return bytes;
}

bool maps_taglib() {
    // Linux lists each mapped file of the process here, whichever module brought it in. The test
    // before the first read can hold only while neither this program nor the component links
    // TagLib directly.
    std::ifstream maps("/proc/self/maps");
    const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    return text.find("/libtag.so") != std::string::npos;
}

// The component registers its tag processors at once; the TagLib half
// behind them is a module beside it, opened by the first tag read.
TEST_F(ComponentManager, StandardInputComponentOpensItsTagLibHalfOnTheFirstTagRead) {
    const fs::path built = fs::path(TAM_TEST_BINARY_DIR) / "bin" / "components";
    // input_std_taglib.so lacks the tam_ prefix, so the scan passes over it and it is neither
    // loaded as a component nor reported as a failure.
    for (const char* name : {"tam_input_std.so", "input_std_taglib.so"})
        fs::copy_file(built / name, root / "program" / "components" / name);
    component_manager::on_app_init(options);
    EXPECT_EQ(component_manager::failed_components_report(), "");
    // Taken after a complete start, so it shows that registering the tag processors did not bring
    // TagLib in.
    EXPECT_FALSE(maps_taglib());

    service_ptr_t<tag_processor_trailing> trailing = std_api_get<tag_processor_trailing>();
    ASSERT_TRUE(trailing.is_valid());
    tamberlyne_io::abort_callback_dummy abort;
    file_info_impl info;
    tamberlyne_io::t_filesize offset = 0;
    trailing->read(tamberlyne_io::memory_file_create(with_id3v1_title("Lazy Title"), 0, false), info, offset,
                   abort);
    // The offset is where the trailing tag begins, 1128 - 128 = 1000, which is also the length of
    // the content without it.
    EXPECT_EQ(offset, 1000u);
    ASSERT_NE(info.meta_value_by_name("title"), nullptr);
    EXPECT_STREQ(info.meta_value_by_name("title"), "Lazy Title");
    EXPECT_TRUE(maps_taglib());
    component_manager::on_app_shutdown();
}

TEST_F(ComponentManager, WithoutItsTagLibHalfTheStandardInputComponentStartsAndTagReadsSayWhy) {
    fs::copy_file(fs::path(TAM_TEST_BINARY_DIR) / "bin" / "components" / "tam_input_std.so",
                  root / "program" / "components" / "tam_input_std.so");
    component_manager::on_app_init(options);
    // The missing half is no failure of the component: it loads and registers, and the trouble
    // shows when a tag is read.
    EXPECT_EQ(component_manager::failed_components_report(), "");
    service_ptr_t<tag_processor_trailing> trailing = std_api_get<tag_processor_trailing>();
    ASSERT_TRUE(trailing.is_valid());
    tamberlyne_io::abort_callback_dummy abort;
    file_info_impl info;
    tamberlyne_io::t_filesize offset = 0;
    const tamberlyne_io::file_ptr file = tamberlyne_io::memory_file_create(with_id3v1_title("x"), 0, false);
    // Reads twice because a first failed attempt must not be remembered as a finished opening. The
    // second read has to give the same reason.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            trailing->read(file, info, offset, abort);
            ADD_FAILURE() << "read without the TagLib half";
        } catch (const tamberlyne_io::exception_io_data& e) {
            const std::string text = e.what();
            // rfind with position 0 tests whether the text starts with this prefix. What follows
            // the colon is left unchecked, since it tells why the module could not be opened.
            EXPECT_EQ(text.rfind("Tag support needs " + (root / "program" / "components").string() +
                                     "/input_std_taglib.so: ",
                                 0),
                      0u)
                << text;
        }
    }
    component_manager::on_app_shutdown();
}

// The fixture removes checks from its own options only. This looks at the program's list itself,
// so a check switched off there is noticed.
TEST(ComponentManagerChecks, EveryCriticalCheckIsOn) {
    for (const critical_service_check& check : critical_service_checks())
        EXPECT_TRUE(check.enabled) << check.name;
}

TEST_F(ComponentManager, StandardInputComponentAnswersTheTrailingTagCheck) {
    // The core's test program links no scanner: only the trailing-tag check is asked here.
    options.checks.clear();
    // Taken from the program's full list, because SetUp has already removed this check from the
    // fixture's options.
    for (const critical_service_check& check : critical_service_checks())
        if (std::string(check.name) == "tag_processor_trailing") options.checks.push_back(check);
    // With no component installed the check finds no trailing-tag service. The second start below
    // runs in the same process, so this failed one must leave nothing behind that gets in its way.
    EXPECT_THROW(component_manager::on_app_init(options), exception_installdamaged);

    fs::copy_file(fs::path(TAM_TEST_BINARY_DIR) / "bin" / "components" / "tam_input_std.so",
                  root / "program" / "components" / "tam_input_std.so");
    component_manager::on_app_init(options);
    // Exactly one, which is what makes the same check pass this time.
    EXPECT_EQ(service_class_enum(tag_processor_trailing::class_guid).count(), 1u);
    EXPECT_EQ(component_manager::builtin_version_mismatches(), "") << "it carries the program's version";
    component_manager::on_app_shutdown();
}

} // namespace

#ifdef TAM_VIDEO_MODULE
namespace {

// The video module's services that make its items playable, as the
// program's registry serves them once the module is installed: each once,
// the search, channel and playlist inputs and the source of their
// positions among them. The module is linked in place, not copied.
TEST_F(ComponentManager, TheVideoModulesInputSideServicesAreEachServedOnce) {
    // The path comes from the build. For bin/components/x.so the window library is looked for two
    // levels up, as bin/libtamberlyne-ui.so.
    const fs::path module = TAM_VIDEO_MODULE;
    fs::create_symlink(module, root / "program" / "components" / module.filename());
    // Its windows come from the program's window layer beside it.
    fs::create_symlink(module.parent_path().parent_path() / "libtamberlyne-ui.so",
                       root / "program" / "libtamberlyne-ui.so");
    component_manager::on_app_init(options);
    EXPECT_EQ(component_manager::failed_components_report(), "");
    // Asked before shutdown, while the module's services are still in the registry. The comparison
    // afterwards needs nothing but the collected names.
    const std::vector<std::string> served = video_testing::InputSideServices();
    component_manager::on_app_shutdown();
    // Returns a description of the differences, so a failure prints which services are missing or
    // served twice.
    EXPECT_EQ(video_testing::InputSideServicesDiffer(served), "");
}

} // namespace
#endif
