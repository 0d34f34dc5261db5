// The outside-program members as the maintenance page and start-up see
// them: their settings, the path forms, the menus and options of the
// extractor program and libcurl, the extractor's start-up check against
// stub programs written by the test, and its update-source pieces.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <thread>

#include "foundation/kv/worker_process.h"
#include "foundation/zcl/format.h"
#include "platform/shared/system_error.h"
#include "plugins/video/core/abort.h"
#include "plugins/video/core/cfgex.h"
#include "plugins/video/core/files.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/extbin/binary.h"
#include "plugins/video/extbin/extbin_settings.h"
#include "plugins/video/extbin/members/libcurl.h"
#include "plugins/video/core/process_run.h"
#include "plugins/video/core/release_hosts.h"
#include "plugins/video/extbin/members/ytdl.h"
#include "plugins/video/extbin/startup_stage.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/inet/providers/player_file.h"
#include "plugins/video/tests/support/fake_progress.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/filesystem/win32_errors.h"
#include "sdk/metadb/file_info.h"
#include "sdk/service/component.h"
#include "sdk/service/exceptions.h"
#include "sdk/threads/threaded_process.h"
#include "sdk/ui/modal_dialog.h"

using namespace video_test;

namespace {

// The modal registry as the shell keeps it: a dialog may be open.
class FakeModalState : public modal_dialog_state {
public:
    // With open set, a command that wants a dialog must give way; the chooser test relies on this
    // to see its request refused.
    bool can_create_new() override { return !open; }
    // Counts the calls, so a test can tell that the dialog already open was brought to notice
    // exactly once.
    void poke_existing() override { ++pokes; }
    bool open = false;
    int pokes = 0;
};
service_factory_single_t<FakeModalState> g_modal;

using FakeRunner = FakeProgressRunner;
service_factory_single_t<FakeRunner> g_runner;

FakeModalState& Modal() {
    return g_modal.get_static_instance();
}

constexpr const char* kProfile = "/p/prof";
constexpr const char* kModuleFile = "/opt/tam/components/tam_deridod.so";

// Swaps the path chooser and the managed handlers for recorders, so that a menu command leaves its
// effect in requests or calls instead of showing a window or starting a download. Settings are
// process-wide and are therefore reset both before and after each test.
class Members : public ::testing::Test {
protected:
    void SetUp() override {
        auto& api = core();
        m_saved_profile = api.profile_path;
        api.profile_path = std::string("file://") + kProfile;
        // The folder of this file is what %binary_dir% stands for in the path tests, and the name
        // given here comes back as the "module" field of the update record.
        module_component_client_get(false).set_library_path(kModuleFile, "tam_deridod");
        // Walks the linked list of settings and puts each back to its default, so no test depends
        // on what an earlier one stored.
        for (cfgex::base* v = cfgex::writer_list(); v != nullptr; v = v->next_writer())
            v->reset();
        Modal().open = false;
        Modal().pokes = 0;
        // The setter hands back the chooser it replaces, which TearDown needs. The lambda holds
        // this fixture's address, so it must not stay installed after the fixture is gone.
        m_saved_chooser = extbin::SetPathChooser([this](const extbin::PathRequest& request) {
            requests.push_back(request);
            // An empty picked plays the user's cancel, and a set one is the path chosen.
            return picked;
        });
        extbin::ManagedHandlers handlers;
        handlers.start_download = [this](extbin::Managed&, platform::window_handle) {
            calls.push_back("download");
        };
        handlers.check_for_updates = [this](const GUID& id, platform::window_handle,
                                            std::shared_ptr<extbin::Managed> managed) {
            // The text ends in " managed" only when a managed object was passed along, so one
            // comparison checks both the id and that pointer.
            calls.push_back(std::string("check ") + zcl::guid_to_text(id).c_str() +
                            (managed ? " managed" : ""));
        };
        handlers.forget_update_info = [this](const GUID&) { calls.push_back("forget"); };
        handlers.apply = [this](extbin::Managed&) { calls.push_back("apply"); };
        m_saved_handlers = extbin::SetManagedHandlers(handlers);
    }
    // Puts the previous chooser and handlers back while the fixture still exists, since the
    // installed lambdas write to its members.
    void TearDown() override {
        extbin::SetPathChooser(m_saved_chooser);
        extbin::SetManagedHandlers(m_saved_handlers);
        for (cfgex::base* v = cfgex::writer_list(); v != nullptr; v = v->next_writer())
            v->reset();
        core().profile_path = m_saved_profile;
    }

    std::vector<extbin::PathRequest> requests;
    std::optional<std::string> picked;
    std::vector<std::string> calls;

private:
    std::string m_saved_profile;
    extbin::PathChooser m_saved_chooser;
    extbin::ManagedHandlers m_saved_handlers;
};

std::string Guid(const cfgex::base& v) {
    return zcl::guid_to_text(v.get_guid()).c_str();
}

} // namespace

// ---- settings ----

TEST_F(Members, SettingsCarryTheirKeysGuidsRangesAndDefaults) {
    // Takes any setting with a range and casts its values to int, so enums and switches share one
    // check. A null key is compared as an empty string, because a std::string must not be built
    // from a null pointer.
    auto check = [](auto& v, const char* key, const char* guid, int min, int max, int def) {
        SCOPED_TRACE(guid);
        EXPECT_EQ(v.key() ? std::string(v.key()) : std::string(), key ? std::string(key) : std::string());
        EXPECT_EQ(Guid(v), guid);
        EXPECT_EQ(static_cast<int>(v.minimum()), min);
        EXPECT_EQ(static_cast<int>(v.maximum()), max);
        EXPECT_EQ(static_cast<int>(v.get_default()), def);
    };
    // The bounds fit the name lists further down: three names give the range 0 to 2, and the
    // default 2 is the third name, "LAV Filters".
    check(settings::ffmpeg_source, nullptr, "B5248433-1CE3-459E-A99D-4D898636DD2B", 0, 2, 2);
    check(settings::js_source, "js.source", "B71B4D3F-BE17-468A-9915-3EFDE527329C", 0, 3, 3);
    check(settings::lav_source, nullptr, "5FEA2383-6711-4C96-87F8-64093AC90AF3", 0, 3, 0);
    check(settings::libcurl_source, nullptr, "54AF1B07-FE31-4924-9694-E5494D26165E", 0, 1, 0);
    check(settings::madvr_source, nullptr, "27822519-20F5-4609-B169-278A2CD00319", 0, 3, 2);
    check(settings::vsfilter_source, nullptr, "D24AD684-8095-47BA-AE46-90734308C8A6", 0, 3, 0);
    check(settings::ytdl_source, "ytdl.source", "6FD740AC-3D9B-45F5-9382-C5C3D22B3031", 0, 3, 0);
    check(settings::ytdl_location, "ytdl.location", "0DFFBF36-EA74-4CD3-B5B3-21A5143180C2", 0, 3, 2);
    check(settings::video_lav_force_defaults_system, "video.lav.force_defaults.system",
          "4951FCDE-7A8D-4D4E-B5B5-4683E3DC745F", 0, 1, 0);
    check(settings::video_lav_force_defaults_local, "video.lav.force_defaults.local",
          "AAA1D64B-C7CF-407E-895D-D0F0D01CF0CA", 0, 1, 1);
    check(settings::video_lav_repo_custom, "video.lav.repo.custom", "26536D19-B97F-4390-B917-5CACEFF9B44D", 0,
          1, 0);

    // A name's place in the list is the number that gets stored, and the order differs between
    // settings: "managed" is 2 for lav_source but 3 for madvr_source. Reordering a list would
    // change the meaning of values already stored.
    struct Names {
        cfgex::enum_names_t names;
        std::vector<std::string> expected;
    } names[] = {
        {settings::ffmpeg_source.names(), {"internal", "external", "LAV Filters"}},
        {settings::js_source.names(), {"none", "external.node", "managed.node", "bundled.node"}},
        {settings::lav_source.names(), {"system", "external", "managed", "none"}},
        {settings::libcurl_source.names(), {"internal", "external"}},
        {settings::madvr_source.names(), {"system", "external", "none", "managed"}},
        {settings::vsfilter_source.names(), {"none", "external", "managed", "system"}},
        {settings::ytdl_source.names(), {"none", "external", "managed", "system"}},
    };
    for (const Names& n : names)
        EXPECT_EQ(std::vector<std::string>(n.names.begin(), n.names.end()), n.expected);
    // Places 1 to 3 of the location names; the same numbers are passed to YtdlReleaseOf in the
    // release test.
    EXPECT_EQ(std::string(settings::ytdl_location.names()[1]), "github.ytdl-org");
    EXPECT_EQ(std::string(settings::ytdl_location.names()[2]), "github.yt-dlp");
    EXPECT_EQ(std::string(settings::ytdl_location.names()[3]), "github.custom");

    // Key and GUID are read through the base reference, while the value is fetched from the typed
    // setting as the table is built.
    struct Text {
        cfgex::base& v;
        const char* key;
        const char* guid;
        std::string def;
        std::string value;
    } texts[] = {
        {settings::ffmpeg_path, nullptr, "4AE0777C-05D3-4EC1-A973-15029E06D7E9", "",
         settings::ffmpeg_path.get()},
        {settings::js_node_path, "js.node.path", "F966CD56-DB33-4532-8D8B-72EFA1C97399", "",
         settings::js_node_path.get()},
        {settings::lav_path, nullptr, "E6376812-5A87-46DA-8C57-F07B90A89FC7", "", settings::lav_path.get()},
        {settings::libcurl_path, nullptr, "83B41C0B-B270-407D-8A9A-F977C40B076F", "",
         settings::libcurl_path.get()},
        {settings::madvr_path, nullptr, "FA61917E-F2DB-4842-BB8D-61F107FD001B", "",
         settings::madvr_path.get()},
        {settings::vsfilter_path, nullptr, "BA0546C2-7B49-47FC-B1A9-53ADEE923099", "",
         settings::vsfilter_path.get()},
        {settings::ytdl_path, nullptr, "09FAEF6D-DEAF-4982-98B0-0AA672B86BE3", "", settings::ytdl_path.get()},
        {settings::js_node_url, "js.node.url", "150F1F51-A03F-4FE3-BB6D-D823A8E166FD",
         "https://node.invalid/download/release/latest-v5.x/win-x86/node.exe", settings::js_node_url.get()},
        {settings::video_lav_repo_owner, "video.lav.repo.owner", "665AF75C-04DB-4514-ABC0-1733F36EF4EA",
         settings::video_lav_repo_owner.get(), settings::video_lav_repo_owner.get()},
        {settings::video_lav_repo_name, "video.lav.repo.name", "45349738-D907-4E5B-A2B4-630F3DEA1B81",
         "LAVFilters", settings::video_lav_repo_name.get()},
        {settings::video_lav_repo_release, "video.lav.repo.release", "82B761C9-E5CD-4C81-895A-A087C7041D70",
         "latest", settings::video_lav_repo_release.get()},
        {settings::video_lav_repo_asset, "video.lav.repo.asset", "F020B405-8EBC-42CC-958C-51AF5DE30410",
         ".*-x64\\.zip", settings::video_lav_repo_asset.get()},
        {settings::ytdl_custom_owner, "ytdl.custom.owner", "6B462DAB-1264-4C5E-8C0E-1EDC2A7CEBB2", "ytdl-org",
         settings::ytdl_custom_owner.get()},
        {settings::ytdl_custom_name, "ytdl.custom.name", "7DC2CD57-E7D5-4EE5-B018-08F3C8CAD907", "youtube-dl",
         settings::ytdl_custom_name.get()},
        {settings::ytdl_custom_release, "ytdl.custom.release", "BC176027-9999-41D9-98BB-67CCB5FF798F",
         "latest", settings::ytdl_custom_release.get()},
        {settings::ytdl_custom_asset, "ytdl.custom.asset", "FACDEB14-F645-49D3-80F9-796965F1CE56",
         "youtube-dl", settings::ytdl_custom_asset.get()},
    };
    for (const Text& t : texts) {
        SCOPED_TRACE(t.guid);
        EXPECT_EQ(t.v.key() ? std::string(t.v.key()) : std::string(),
                  t.key ? std::string(t.key) : std::string());
        EXPECT_EQ(Guid(t.v), t.guid);
        EXPECT_EQ(t.value, t.def);
        // Beyond the equal text, the setting itself must report that it stands at its default.
        EXPECT_FALSE(t.v.is_modified());
    }
}

TEST_F(Members, StoredSourcesOutsideTheirRangeReadAsTheNearestBound) {
    // The payload is one flag byte followed by the number as four little-endian bytes. 7 and 9
    // both lie above the maximum 3 and read as 3, bundled_node.
    load_payload(settings::js_source, std::string(1, '\1') + le32(7));
    EXPECT_EQ(settings::js_source.get(), extbin::JsSource::bundled_node);
    load_payload(settings::js_source, std::string(1, '\1') + le32(9));
    EXPECT_EQ(settings::js_source.get(), extbin::JsSource::bundled_node);
    // All 32 bits are set here. Reading system, number 0, shows that the value counts as -1 and is
    // raised to the lower bound; taken as unsigned it would be cut to 3, managed.
    load_payload(settings::madvr_source, std::string(1, '\1') + le32(uint32_t(-1)));
    EXPECT_EQ(settings::madvr_source.get(), extbin::MadvrSource::system);
    // The extractor's stored path is plain text, no flag.
    load_payload(settings::ytdl_path, "%profile_dir%/bin/yt-dlp");
    EXPECT_EQ(settings::ytdl_path.get(), "%profile_dir%/bin/yt-dlp");
}

TEST_F(Members, SourceTextsImportWithoutRegardToCase) {
    using util::json::Object;
    // The nested objects follow the dotted keys: "source" inside "ytdl" reaches the setting whose
    // key is "ytdl.source".
    cfgex::ImportJson(
        Object{{"ytdl", Object{{"source", "SYSTEM"}}}, {"js", Object{{"source", "BUNDLED.NODE"}}}});
    EXPECT_EQ(settings::ytdl_source.get(), extbin::YtdlSource::system);
    EXPECT_EQ(settings::js_source.get(), extbin::JsSource::bundled_node);
    // Starts from a third value, so that a wrong import would show. "managed node" has a space
    // where the name has a dot, and must not be taken for managed_node.
    settings::js_source.set(extbin::JsSource::external_node);
    cfgex::ImportJson(Object{{"js", Object{{"source", "managed node"}}}});
    EXPECT_NE(settings::js_source.get(), extbin::JsSource::managed_node);
    // The location at its default is exported as null, and null imports it.
    EXPECT_TRUE(settings::ytdl_location.to_json().is_null());
    // Any value but the default is exported by its name, so an export shows what the user changed.
    settings::ytdl_location.set(extbin::YtdlLocation::github_custom);
    EXPECT_EQ(settings::ytdl_location.to_json(), util::json::Value("github.custom"));
    // Null is the exported form of the default, so assigning it must bring back github_yt_dlp from
    // github_custom.
    settings::ytdl_location.assign_json(nullptr);
    EXPECT_EQ(settings::ytdl_location.get(), extbin::YtdlLocation::github_yt_dlp);
}

// ---- paths ----

TEST_F(Members, PathsUnderTheProfileAndPluginFoldersBecomePortable) {
    // "/p/profile/yt-dlp" begins with the same letters as the profile folder "/p/prof" but is not
    // inside it, so the match must end at a path separator. The upper-case row shows that letter
    // case counts.
    struct Case {
        const char* path;
        const char* portable;
    } cases[] = {
        {"/p/prof/bin/yt-dlp", "%profile_dir%/bin/yt-dlp"},
        {"/opt/tam/components/yt-dlp", "%binary_dir%/yt-dlp"},
        {"/usr/bin/yt-dlp", "/usr/bin/yt-dlp"},
        {"/p/profile/yt-dlp", "/p/profile/yt-dlp"},
        {"/P/PROF/bin/yt-dlp", "/P/PROF/bin/yt-dlp"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extbin::MakePathPortable(c.path), c.portable) << c.path;
        // Expanding the portable form must give back the very path that went in, whether or not a
        // variable was put into it.
        EXPECT_EQ(util::ExpandPathVariables(extbin::MakePathPortable(c.path)), c.path) << c.path;
    }
    EXPECT_EQ(extbin::StripFileScheme("file:///home/u"), "/home/u");
    EXPECT_EQ(extbin::StripFileScheme("FILE:///home/u"), "/home/u");
    EXPECT_EQ(extbin::StripFileScheme("/home/u"), "/home/u");
}

TEST_F(Members, TheChooserStartsWhereThePathIsAndWaitsForAnOpenDialog) {
    picked = "/p/prof/bin/yt-dlp";
    // With a dialog open the choice is dropped as a whole: the open dialog is poked, the chooser
    // is not called, and the source stays None although a path was ready to be picked.
    Modal().open = true;
    extbin::YtdlOptions blocked;
    // The first number is the command and the second the menu's first id, so the item is their
    // difference: 101 - 100 = 1, External.
    blocked.OnMenuCommand(101, 100, {});
    EXPECT_EQ(Modal().pokes, 1);
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(blocked.GetSourceText(), "None");

    Modal().open = false;
    extbin::YtdlOptions options;
    options.OnMenuCommand(101, 100, {});
    ASSERT_EQ(requests.size(), 1u);
    // No path is set yet, so the chooser begins in the profile folder, given without its scheme.
    EXPECT_EQ(requests[0].start_folder, kProfile);
    EXPECT_FALSE(requests[0].folder);
    EXPECT_EQ(requests[0].filter_pattern, "");
    // The picked "/p/prof/bin/yt-dlp" is kept in its portable form, which is also what the page
    // shows.
    EXPECT_EQ(options.GetSourceText(), "External (%profile_dir%/bin/yt-dlp)");
    // The next choice starts in the folder of the expanded path; a cancel
    // changes nothing.
    picked.reset();
    options.OnMenuCommand(101, 100, {});
    ASSERT_EQ(requests.size(), 2u);
    // The kept "%profile_dir%/bin/yt-dlp" expands to "/p/prof/bin/yt-dlp", and its parent folder
    // is where the second choice begins.
    EXPECT_EQ(requests[1].start_folder, "/p/prof/bin");
    EXPECT_EQ(options.GetSourceText(), "External (%profile_dir%/bin/yt-dlp)");
}

// ---- the extractor's options ----

namespace {

// A menu entry reduced to what the tests compare, without its submenu.
struct Item {
    uint32_t id;
    std::string text;
    bool radio, checked, grayed;
};

// Lists the entries depth first: separators are dropped, and the entries of a submenu come
// straight after the entry that opens it. Places in this list therefore differ from places in
// menu.items.
std::vector<Item> Flat(const extbin::Menu& menu) {
    std::vector<Item> items;
    for (const auto& i : menu.items) {
        if (i.separator) continue;
        items.push_back({i.id, i.text, i.radio, i.checked, i.grayed});
        if (i.popup)
            for (const Item& inner : Flat(*i.popup))
                items.push_back(inner);
    }
    return items;
}

} // namespace

TEST_F(Members, ExtractorMenuHoldsItsItemsInOrder) {
    // Nothing is applied in this test, so the page's choice and the stored setting differ on
    // purpose; the checks below tell which of the two each item follows.
    extbin::YtdlOptions options;
    options.OnMenuCommand(103, 100, {}); // page-local choice: system
    extbin::Menu menu;
    options.BuildMenu(menu, 100);
    const std::vector<Item> items = Flat(menu);
    // Ids are the base plus a fixed offset and do not follow the display order: System is shown
    // second but has offset 3. "Location" only opens a submenu and has id 0.
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {100, "None"},
        {103, "System"},
        {101, "External"},
        {102, "Managed"},
        {104, "Prefer youtube-dl over internal analyzer"},
        {105, "Filter"},
        {106, "Check for Updates"},
        {0, "Location"},
        {107, "ytdl.invalid"},
        {108, "GitHub (youtube-dl)"},
        {109, "GitHub (yt-dlp)"},
        {110, "GitHub (Custom)"},
        {111, "Configure"},
    };
    // Must stop the test on a mismatch, because the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].id, expected[i].first) << i;
        EXPECT_EQ(items[i].text, expected[i].second) << i;
    }
    // The radio mark follows the choice made on the page, not the stored source, which is still
    // none.
    EXPECT_TRUE(menu.Find(103)->radio);
    EXPECT_FALSE(menu.Find(100)->radio);
    EXPECT_TRUE(menu.Find(109)->radio); // the default location
    // Preferring the program has a meaning once the page has a source, so choosing System is
    // enough to enable it, without Apply.
    EXPECT_FALSE(menu.Find(104)->grayed);
    // System is chosen on the page but the stored source is none.
    EXPECT_TRUE(menu.Find(106)->grayed);
    // Menu separators sit between the groups.
    EXPECT_TRUE(menu.items[4].separator);
    // Places in menu.items count the separators: four sources fill 0 to 3, a separator 4, two
    // items 5 and 6, and the next separator 7.
    EXPECT_TRUE(menu.items[7].separator);
}

TEST_F(Members, ExtractorMenuGreysWhatCannotApply) {
    {
        // A page made while all settings are at their defaults: with no source there is nothing to
        // prefer and nothing to check for updates.
        extbin::YtdlOptions none;
        extbin::Menu menu;
        none.BuildMenu(menu, 100);
        EXPECT_TRUE(menu.Find(104)->grayed);
        EXPECT_TRUE(menu.Find(106)->grayed);
        EXPECT_TRUE(menu.Find(100)->radio);
    }
    // Stored before the page is made, since a new page starts from the stored values and the
    // update item depends on the stored source.
    settings::ytdl_source.set(extbin::YtdlSource::system);
    settings::ytdl_prefer.set(true);
    {
        extbin::YtdlOptions stored;
        extbin::Menu menu;
        stored.BuildMenu(menu, 100);
        EXPECT_FALSE(menu.Find(106)->grayed);
        EXPECT_TRUE(menu.Find(104)->checked);
        stored.OnMenuCommand(106, 100, {});
        // There is no " managed" ending, so a page whose source is system passes a null managed
        // object to the update check.
        EXPECT_EQ(calls, std::vector<std::string>{"check ECE48F4B-AD0F-4AF8-A601-54701C63DC9E"});
    }
}

// A page made while the managed source is stored carries a managed object, and only then does the
// Managed entry open a submenu with Download and Delete. Their offsets 12 and 13 follow the last
// fixed one, 11.
TEST_F(Members, StoredManagedSourceMakesThePopupAtTwelve) {
    settings::ytdl_source.set(extbin::YtdlSource::managed);
    extbin::YtdlOptions options;
    ASSERT_TRUE(options.managed());
    extbin::Menu menu;
    options.BuildMenu(menu, 100);
    // Place 3 is Managed, after None, System and External. The assertion must end the test if the
    // submenu is absent, as the lines below look into it.
    ASSERT_TRUE(menu.items[3].popup);
    EXPECT_EQ(menu.items[3].text, "Managed");
    EXPECT_TRUE(menu.items[3].checked);
    EXPECT_EQ(menu.Find(112)->text, "Download");
    EXPECT_EQ(menu.Find(113)->text, "Delete");
    EXPECT_FALSE(menu.Find(106)->grayed);

    options.OnMenuCommand(112, 100, {});
    options.OnMenuCommand(113, 100, {});
    // Download reaches its handler at once, while Delete only sets a flag on the managed object;
    // hence one recorded call for two commands.
    EXPECT_EQ(calls, std::vector<std::string>{"download"});
    EXPECT_TRUE(options.managed()->delete_requested);
    bool restart = false;
    // The source itself is unchanged, so it is the delete request alone that makes the page
    // changed and asks for a restart.
    EXPECT_TRUE(options.IsChanged(restart));
    EXPECT_TRUE(restart);

    // A package that waits to be installed greys both the update check and another download, while
    // the delete request made above stays ticked.
    options.managed()->waiting = "/tmp/package";
    extbin::Menu again;
    options.BuildMenu(again, 100);
    EXPECT_TRUE(again.Find(106)->grayed);
    EXPECT_TRUE(again.Find(112)->grayed);
    EXPECT_TRUE(again.Find(113)->checked);
    EXPECT_EQ(options.GetStatus(), std::optional<bool>(true));

    // Managed chosen on a page made with another source: a plain item.
    settings::ytdl_source.set(extbin::YtdlSource::none);
    // Whether a managed object exists is settled when the page is made. Choosing Managed on this
    // page later marks the item but creates no object, so there is no submenu and the status is
    // false.
    extbin::YtdlOptions other;
    other.OnMenuCommand(102, 100, {});
    extbin::Menu plain;
    other.BuildMenu(plain, 100);
    EXPECT_FALSE(plain.items[3].popup);
    EXPECT_TRUE(plain.Find(102)->radio);
    EXPECT_EQ(other.GetStatus(), std::optional<bool>(false));
}

TEST_F(Members, OnlySourcePathAndManagedRequestsNeedARestart) {
    // Each row changes a new page in one way, and the two flags are what IsChanged must report for
    // it.
    struct Case {
        const char* what;
        std::function<void(extbin::YtdlOptions&)> change;
        bool changed, restart;
    } cases[] = {
        {"nothing", [](auto&) {}, false, false},
        {"source", [](auto& o) { o.OnMenuCommand(103, 100, {}); }, true, true},
        {"prefer", [](auto& o) { o.OnMenuCommand(104, 100, {}); }, true, false},
        {"location", [](auto& o) { o.OnMenuCommand(107, 100, {}); }, true, false},
        {"same location", [](auto& o) { o.OnMenuCommand(109, 100, {}); }, false, false},
    };
    for (const Case& c : cases) {
        extbin::YtdlOptions options;
        c.change(options);
        // Begins as the opposite of the expected value, so the check passes only if IsChanged
        // writes the flag itself, even when it returns false.
        bool restart = !c.restart;
        EXPECT_EQ(options.IsChanged(restart), c.changed) << c.what;
        EXPECT_EQ(restart, c.restart) << c.what;
    }
    // The filter edited in its dialog counts as a change without restart.
    extbin::YtdlDialogs dialogs;
    // Returns an edited text at once in place of the dialog, so the filter command can run without
    // a window.
    dialogs.edit_filter = [](const std::string&, platform::window_handle) {
        return std::optional<std::string>("deny all\n");
    };
    auto saved = extbin::SetYtdlDialogs(dialogs);
    extbin::YtdlOptions filtered;
    filtered.OnMenuCommand(105, 100, {});
    // Starts as true, so the expected false must have been written by IsChanged.
    bool restart = true;
    EXPECT_TRUE(filtered.IsChanged(restart));
    EXPECT_FALSE(restart);
    // The dialogs are shared by the whole process, so the saved ones go back as soon as the filter
    // command has run.
    extbin::SetYtdlDialogs(saved);
    // A path differing from the stored one needs a restart.
    picked = "/usr/local/bin/yt-dlp";
    extbin::YtdlOptions path;
    path.OnMenuCommand(101, 100, {});
    EXPECT_TRUE(path.IsChanged(restart));
    EXPECT_TRUE(restart);
}

// Works through a page whose five settings all differ from their defaults, then through one on
// which nothing was touched.
TEST_F(Members, ResetKeepsThePathAndApplyStoresOnlyChanges) {
    settings::ytdl_source.set(extbin::YtdlSource::external);
    settings::ytdl_path.set("/keep/yt-dlp");
    settings::ytdl_prefer.set(true);
    settings::ytdl_filter.set("deny all\n");
    settings::ytdl_location.set(extbin::YtdlLocation::ytdl_site);
    extbin::YtdlOptions options;
    EXPECT_TRUE(options.IsResettable());
    options.Reset();
    // The path still differs from its default here, so it does not count towards being resettable.
    // A user who returns to External later finds the path again.
    EXPECT_FALSE(options.IsResettable());
    EXPECT_EQ(options.GetSourceText(), "None");
    // Reset works on the page; Apply is what carries the result into the settings checked below.
    options.Apply();
    EXPECT_EQ(settings::ytdl_source.get(), extbin::YtdlSource::none);
    EXPECT_EQ(settings::ytdl_path.get(), "/keep/yt-dlp");
    EXPECT_FALSE(settings::ytdl_prefer.get());
    EXPECT_EQ(settings::ytdl_filter.get(), settings::ytdl_filter.get_default());
    EXPECT_EQ(settings::ytdl_location.get(), extbin::YtdlLocation::github_yt_dlp);
    // Going from ytdl_site to the default changes the location, and that makes Apply call
    // forget_update_info, once.
    EXPECT_EQ(calls, std::vector<std::string>{"forget"}); // the location changed

    int signals = 0;
    // The connections are dropped at the end of the scope. They have to be, because the lambdas
    // refer to the local counter.
    boost::signals2::scoped_connection connections[] = {
        settings::ytdl_source.changed.connect([&] { ++signals; }),
        settings::ytdl_location.changed.connect([&] { ++signals; }),
        settings::ytdl_prefer.changed.connect([&] { ++signals; }),
        settings::ytdl_filter.changed.connect([&] { ++signals; }),
    };
    extbin::YtdlOptions unchanged;
    unchanged.Apply();
    // Apply compares before it writes: an untouched page raises no changed signal, so listeners do
    // no work for nothing.
    EXPECT_EQ(signals, 0);
    // Still the single "forget" from the first Apply, since this time the location stayed the
    // same.
    EXPECT_EQ(calls.size(), 1u);
}

// Follows one page from its defaults through a chosen path, a reset and Apply. There are only two
// sources, so the offsets are 0 for Internal and 1 for External.
TEST_F(Members, LibcurlOptionsOfferInternalAndExternal) {
    extbin::LibcurlOptions options;
    extbin::Menu menu;
    options.BuildMenu(menu, 100);
    ASSERT_EQ(menu.items.size(), 2u);
    EXPECT_EQ(menu.items[0].text, "Internal");
    EXPECT_EQ(menu.items[0].id, 100u);
    EXPECT_TRUE(menu.items[0].radio);
    EXPECT_EQ(menu.items[1].text, "External");
    EXPECT_EQ(menu.items[1].id, 101u);
    // The internal library needs no file, so its status is good without a path.
    EXPECT_EQ(options.GetStatus(), std::optional<bool>(true));
    EXPECT_FALSE(options.IsResettable());

    TestDir dir;
    // The picked path exists but is a folder, which lets the status check below tell an existing
    // path from a usable library.
    picked = dir.path();
    options.OnMenuCommand(101, 100, {});
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].filter_name, "libcurl (*.so*)");
    // The star after ".so" lets versioned names such as "libcurl.so.4" through as well.
    EXPECT_EQ(requests[0].filter_pattern, "*.so*");
    EXPECT_EQ(options.GetSourceText(), "External (" + dir.path() + ")");
    // A folder is no library.
    EXPECT_EQ(options.GetStatus(), std::optional<bool>(false));
    bool restart = false;
    EXPECT_TRUE(options.IsChanged(restart));
    EXPECT_TRUE(restart);
    EXPECT_TRUE(options.IsResettable());
    // Reset returns the source to internal but leaves the picked path on the page. Apply then
    // stores that path for the first time, as the last check shows.
    options.Reset();
    EXPECT_FALSE(options.IsResettable());
    options.Apply();
    EXPECT_EQ(settings::libcurl_source.get(), extbin::LibcurlSource::internal);
    EXPECT_EQ(settings::libcurl_path.get(), dir.path());
}

TEST_F(Members, MembersAreFoundByTheirIds) {
    auto ytdl = extbin::FindBinary(extbin::kYtdlId);
    ASSERT_TRUE(ytdl.is_valid());
    EXPECT_EQ(ytdl->GetName(), "youtube-dl");
    // The options page must carry the id of the member that made it, as the id is what links the
    // two.
    EXPECT_EQ(ytdl->CreateOptions()->GetId(), extbin::kYtdlId);
    auto curl = extbin::FindBinary(extbin::kLibcurlId);
    ASSERT_TRUE(curl.is_valid());
    EXPECT_EQ(curl->GetName(), "libcurl");
    // An id no member has gives an invalid pointer and no exception, so callers can test the
    // result with is_valid.
    EXPECT_FALSE(extbin::FindBinary(GUID{1, 2, 3, {4}}).is_valid());
}

// ---- the extractor's start-up check ----

namespace {

// A python3 stand-in for the extractor: records its argv (NUL-separated)
// and its pid, then does what body says.
std::string WriteStub(const TestDir& dir, const std::string& name, const std::string& body) {
    // The stub writes argv and pid beside itself, taking the folder from sys.argv[0], so each test
    // finds the records in its own directory.
    const std::string path = dir / name;
    // The stream is a temporary and is closed at the end of this statement. A script still open
    // for writing could not be executed. The records are written ahead of body, so a stub that
    // fails or is stopped leaves them too.
    std::ofstream(path)
        << "#!/usr/bin/env python3\n"
           "import os, sys, time\n"
           "open(os.path.join(os.path.dirname(sys.argv[0]), 'argv'), 'wb')"
           ".write(b'\\0'.join(a.encode() for a in sys.argv[1:]))\n"
           "open(os.path.join(os.path.dirname(sys.argv[0]), 'pid'), 'w').write(str(os.getpid()))\n"
        << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

// Sets PATH for one scope and restores it on leaving, also when an assertion returns early. The
// old value is copied, because setenv may invalidate the pointer getenv returned; an unset PATH is
// kept as an empty string.
class PathScope {
public:
    explicit PathScope(const std::string& value) : m_old(std::getenv("PATH") ? std::getenv("PATH") : "") {
        ::setenv("PATH", value.c_str(), 1);
    }
    ~PathScope() { ::setenv("PATH", m_old.c_str(), 1); }

private:
    std::string m_old;
};

// PATH as the stub needs it to find python3.
std::string WithPython(const std::string& first) {
    // The stub starts through "env python3", which searches PATH itself, so the old entries must
    // stay. They come last to let the test's folders win.
    return first + ":" + std::getenv("PATH");
}

} // namespace

TEST_F(Members, StartupWithoutASourceRunsNothing) {
    TestDir dir;
    settings::ytdl_path.set(WriteStub(dir, "yt-dlp", "print('2023.03.04')"));
    // The update source outlives each test, so it is emptied first; otherwise a record left by an
    // earlier test could be mistaken for one made here.
    extbin::TheYtdlAcfuSource().Set(GUID{}, {}, false);
    extbin::RunYtdlStartup();
    EXPECT_EQ(extbin::YtdlDescription(), "youtube-dl (none)");
    // The stub writes argv whenever it runs, so the missing file proves that a stored path alone
    // starts nothing while the source is none.
    EXPECT_FALSE(std::filesystem::exists(dir / "argv"));
    EXPECT_EQ(extbin::TheYtdlAcfuSource().GetGuid(), zcl::guid_null);
    file_info_impl info;
    extbin::TheYtdlAcfuSource().GetInfo(info);
    EXPECT_EQ(info.count_meta_fields(), 0u);
}

TEST_F(Members, SystemSourceFindsTheProgramOnPath) {
    TestDir dir;
    // Only a folder on PATH for this test; the file put into it below gets no execute permission.
    std::filesystem::create_directory(dir / "empty");
    // A folder earlier on PATH holding a non-executable file of that name
    // does not count.
    std::ofstream(dir / "empty/yt-dlp") << "not a program";
    const std::string stub = WriteStub(dir, "yt-dlp", "print('2023.03.04')");
    settings::ytdl_source.set(extbin::YtdlSource::system);
    {
        // Joins to the test's "empty" folder, then the test's folder, then the old PATH. The
        // search must pass over the first to reach the stub, even where the system has a yt-dlp of
        // its own.
        PathScope path(WithPython(dir / "empty:" + dir.path()));
        extbin::RunYtdlStartup();
        // The stub prints "2023.03.04"; the version is read as numbers and written back without
        // leading zeros.
        EXPECT_EQ(extbin::YtdlDescription(), "youtube-dl (system): 2023.3.4");
        EXPECT_EQ(extbin::YoutubeDl::GetPath(), stub);
        // The arguments are recorded with NUL between them, so this exact text also shows that
        // there was only one.
        EXPECT_EQ(read_file(dir / "argv"), "--version");
        extbin::YtdlOptions options;
        EXPECT_EQ(options.GetStatus(), std::optional<bool>(true));
    }
    file_info_impl info;
    extbin::TheYtdlAcfuSource().GetInfo(info);
    EXPECT_STREQ(info.meta_value_by_name("version"), "2023.3.4");
    EXPECT_STREQ(info.meta_value_by_name("name"), "youtube-dl");
    EXPECT_STREQ(info.meta_value_by_name("module"), "tam_deridod");
    file_info_impl fetched;
    fetched.replace_meta_field("version", "2023.03.04");
    // "2023.03.04" and the installed "2023.3.4" differ as text but are the same numbers, so the
    // fetched one is not newer. The next one is, by 5 against 4.
    EXPECT_FALSE(extbin::TheYtdlAcfuSource().IsNewer(fetched));
    fetched.replace_meta_field("version", "2023.03.05");
    EXPECT_TRUE(extbin::TheYtdlAcfuSource().IsNewer(fetched));
    {
        // With nothing on PATH the check is run a second time, and its result must replace the
        // version found above.
        PathScope path("");
        extbin::RunYtdlStartup();
        EXPECT_EQ(extbin::YtdlDescription(), "youtube-dl (system): not found in PATH");
        // The id stays although the program is missing: a source is chosen, so updates can still
        // be looked up for it.
        EXPECT_EQ(extbin::TheYtdlAcfuSource().GetGuid(), extbin::kYtdlId);
        file_info_impl none;
        extbin::TheYtdlAcfuSource().GetInfo(none);
        EXPECT_EQ(none.find_meta_field("version"), field_not_found);
        // A record without a version is never newer; without an installed
        // version any fetched one is.
        EXPECT_FALSE(extbin::TheYtdlAcfuSource().IsNewer(none));
        none.replace_meta_field("version", "1.0");
        EXPECT_TRUE(extbin::TheYtdlAcfuSource().IsNewer(none));
    }
}

TEST_F(Members, StartupFailuresEndTheDescription) {
    TestDir dir;
    std::string not_found;
    // The expected text comes from the system's own message for ENOENT, so the test does not
    // depend on the wording or language of that message.
    ASSERT_TRUE(uFormatSystemErrorMessage(not_found, ENOENT));
    // The rows cover where the message comes from: the system error when there is no program, the
    // program's stderr when it wrote some, and a general text when it failed silently. Output of
    // "0.0" with exit code 0 still counts as a failure.
    struct Case {
        const char* what;
        std::string body; // empty: no program at the path
        std::string ending;
    } cases[] = {
        {"missing", "", not_found + "\nyoutube-dl: " + dir / "absent"},
        {"exit 2", "sys.stderr.write('bad\\n'); sys.exit(2)", "bad\nyoutube-dl: " + dir / "stub"},
        {"exit 3 silent", "sys.exit(3)",
         "failed to execute 'youtube-dl --version'\nyoutube-dl: " + dir / "stub"},
        {"no version", "print('0.0')",
         tamberlyne_io::exception_io_win32_ex::format(0x80070309) + "\nyoutube-dl: " + dir / "stub"},
    };
    settings::ytdl_source.set(extbin::YtdlSource::external);
    for (const Case& c : cases) {
        // An empty body selects a path at which nothing was written. The other rows overwrite the
        // same stub file, one after the other.
        settings::ytdl_path.set(c.body.empty() ? dir / "absent" : WriteStub(dir, "stub", c.body));
        // Made anew in each pass, so a line logged for an earlier row cannot satisfy this one.
        LogRecorder log;
        extbin::RunYtdlStartup();
        EXPECT_EQ(extbin::YtdlDescription(), "youtube-dl (external): " + c.ending) << c.what;
        bool logged = false;
        // Looks for the program's name followed by the test folder, which fits both "absent" and
        // "stub" in it.
        for (const std::string& line : log.lines())
            logged = logged || line.find("youtube-dl: " + dir.path()) != std::string::npos;
        EXPECT_TRUE(logged) << c.what;
    }
}

TEST_F(Members, AVersionRunBeyondTenSecondsIsStoppedAndLeavesNoChild) {
    TestDir dir;
    settings::ytdl_source.set(extbin::YtdlSource::external);
    // The stub sleeps 15 seconds, longer than the ten the version run is given, so "1.0" is not
    // reached. This test takes about ten seconds for that reason.
    settings::ytdl_path.set(extbin::MakePathPortable(WriteStub(dir, "stub", "time.sleep(15)\nprint('1.0')")));
    extbin::RunYtdlStartup();
    const std::string description = extbin::YtdlDescription();
    // Running out of time is reported with the same words as an abort by the user. The path at the
    // end is the expanded one.
    EXPECT_NE(description.find(": User abort\nyoutube-dl: " + dir / "stub"), std::string::npos)
        << description;
    // Readable although the stub was stopped, since it writes its pid before it begins to sleep.
    const pid_t pid = std::stoi(read_file(dir / "pid"));
    // Signal 0 sends nothing and only asks whether the process exists. An ended child that nobody
    // has waited for still exists, so this also shows that it was reaped.
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST_F(Members, DebiansExtractorReportsItsVersion) {
    const std::string system = extbin::FindOnPath({"yt-dlp"});
    // Skips unless the first match on PATH is under /usr/bin, because the version expected below
    // belongs to the packaged program.
    if (system.empty() || system.find("/usr/bin/") != 0) GTEST_SKIP() << "Debian's yt-dlp is not installed";
    settings::ytdl_source.set(extbin::YtdlSource::system);
    extbin::RunYtdlStartup();
    EXPECT_EQ(extbin::YtdlDescription(), "youtube-dl (system): 2023.3.4");
}

// ---- the extractor's update-source pieces ----

TEST_F(Members, ReleaseLocationsNameTheirRepositoryAndAsset) {
    // Set before the lookups, because location 3 builds its path from these four settings while 1
    // and 2 name fixed repositories.
    settings::ytdl_custom_owner.set("someone");
    settings::ytdl_custom_name.set("fork");
    settings::ytdl_custom_release.set("tags/1");
    settings::ytdl_custom_asset.set("fork\\.bin");
    const extbin::YtdlRelease org = extbin::YtdlReleaseOf(1);
    EXPECT_EQ(org.path, "/repos/ytdl-org/youtube-dl/releases/latest");
    EXPECT_EQ(org.asset_pattern, "youtube-dl");
    // The release setting is inserted as it stands after "releases/", so it may be "latest" or, as
    // here, "tags/1".
    EXPECT_EQ(extbin::YtdlReleaseOf(3).path, "/repos/someone/fork/releases/tags/1");
    const extbin::YtdlAcfuRequestGithub dlp(2);
    EXPECT_EQ(dlp.GetUrl(), std::string(extbin::kReleaseApiRoot) + "/repos/yt-dlp/yt-dlp/releases/latest");
    using util::json::Object;
    // The pattern must cover the whole name: "yt-dlp" is accepted, while "yt-dlp.sig" and "old
    // yt-dlp", which merely contain it, are refused.
    EXPECT_TRUE(dlp.IsAcceptableAsset(Object{{"name", "yt-dlp"}}));
    EXPECT_FALSE(dlp.IsAcceptableAsset(Object{{"name", "yt-dlp.sig"}}));
    EXPECT_FALSE(dlp.IsAcceptableAsset(Object{{"name", "old yt-dlp"}}));
    EXPECT_FALSE(dlp.IsAcceptableAsset(Object{{"name", "yt-dlp_x86.exe"}}));
    // A name that is a number, or no name at all, makes the asset unacceptable without an
    // exception, so one odd entry does not end the search through a release.
    EXPECT_FALSE(dlp.IsAcceptableAsset(Object{{"name", 5}}));
    EXPECT_FALSE(dlp.IsAcceptableAsset(Object{}));
    settings::ytdl_custom_asset.set("(unclosed");
    // The asset name equals the pattern's text, but the pattern is no valid regular expression. It
    // must match nothing and must not throw.
    EXPECT_FALSE(extbin::YtdlAcfuRequestGithub(3).IsAcceptableAsset(Object{{"name", "(unclosed"}}));

    // CreateRequest picks the request's class by the stored location, which is why the location is
    // changed ahead of each of the two casts.
    settings::ytdl_location.set(extbin::YtdlLocation::ytdl_site);
    EXPECT_TRUE(
        dynamic_cast<extbin::YtdlAcfuRequestYtdlOrg*>(extbin::TheYtdlAcfuSource().CreateRequest().get()));
    // The location is still ytdl_site, number 0, for which the download address must be refused
    // with an exception. Returning normally is recorded as a failure.
    try {
        extbin::YtdlDownloadUrl(nullptr);
        ADD_FAILURE() << "location 0 names a program of another system";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "not available on this system");
    }
    settings::ytdl_location.set(extbin::YtdlLocation::github_yt_dlp);
    EXPECT_TRUE(
        dynamic_cast<extbin::YtdlAcfuRequestGithub*>(extbin::TheYtdlAcfuSource().CreateRequest().get()));
}

TEST(HttpRequest, HeaderLinesJoinWithOneLineFeed) {
    auto request = dp2tlyn::CreateHttpRequest();
    EXPECT_EQ(request->headers(), "");
    request->add_header_line("A: 1");
    request->add_header_line("B: 2");
    // The separator goes between lines only: none stands before the first or after the last, and
    // an empty request gives empty text.
    EXPECT_EQ(request->headers(), "A: 1\nB: 2");
}

namespace {

// The download site on loopback: "/marker" holds the version marker,
// "/plain" none, "/big" is 2 MiB. Prints its port; ends with its input.
constexpr const char* kSiteServer = R"(
import http.server, os, sys, threading
pages = {'/marker': b'<p>Latest (v2021.12.17) DOWNLOADS: here</p>', '/plain': b'<p>nothing</p>',
         '/big': b'x' * (2 << 20)}
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = pages.get(self.path)
        self.send_response(200 if body else 404)
        self.send_header('Content-Type', 'text/html')
        self.send_header('Content-Length', str(len(body or b'')))
        self.end_headers()
        self.wfile.write(body or b'')
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
server.serve_forever()
)";

} // namespace

TEST_F(Members, DownloadSitePageGivesTheVersionOrTheRightError) {
    // A proxy named in the environment could take these requests before they reach the loopback
    // server.
    video_test::clear_proxy_environment();
    TestDir dir;
    std::ofstream(dir / "server.py") << kSiteServer;
    KV::workerProcessSpec spec;
    spec.program = "/usr/bin/env";
    spec.arguments = {"env", "python3", dir / "server.py"};
    spec.stdinMode = 2;
    spec.stdoutMode = 2;
    // The server ends itself once its input closes, through the thread that waits in
    // sys.stdin.read().
    KV::workerProcess server(spec, true);
    std::string port;
    char c;
    // Reads byte by byte up to the line feed, so it goes on as soon as the port is known. If the
    // server dies first, the read gives no byte and the port stays empty, which the assertion
    // below catches.
    while (server.stdoutPipe.read(&c, 1) == 1 && c != '\n')
        port += c;
    ASSERT_FALSE(port.empty());
    inet::StartManager();
    const std::string host = std::string(extbin::kYtdlSiteRoot).substr(8); // after "https://"
    inet::SetTestNetworkHooks({host + ":" + port + ":127.0.0.1:" + port}, "");
    const std::string root = "http://" + host + ":" + port;

    file_info_impl info;
    // The page holds "(v2021.12.17)", from which the version is taken without its "v". The
    // download address is the page's own address with a fixed tail added.
    extbin::YtdlAcfuRequestYtdlOrg(root + "/marker").Run(info, *util::abort::never());
    EXPECT_STREQ(info.meta_value_by_name("version"), "2021.12.17");
    EXPECT_EQ(std::string(info.meta_value_by_name("browser_download_url")),
              root + "/marker/downloads/latest/youtube-dl.exe");
    // "/plain" arrives whole but has no marker. "/big" has 2097152 bytes, twice the limit of
    // 1048576, and must be given up with the limit's message instead of the marker's.
    struct Case {
        const char* path;
        const char* error;
    } failures[] = {{"/plain", "could not find version string on the page"},
                    {"/big", "Data reached 1048576 bytes limit"}};
    for (const Case& f : failures) {
        try {
            file_info_impl other;
            extbin::YtdlAcfuRequestYtdlOrg(root + f.path).Run(other, *util::abort::never());
            ADD_FAILURE() << f.path;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), f.error);
        }
    }
    // Removes the redirection before the manager stops, so later tests are not sent to a port
    // nobody listens on.
    inet::SetTestNetworkHooks({}, "");
    inet::StopManager();
}

TEST(ExecuteProcessAbortableUi, RunsAsAModalJobAndTheUsersAbortLeavesAsAbort) {
    core();
    FakeRunner& runner = g_runner.get_static_instance();
    // Zero leaves the job to finish by itself, as the complete output below shows.
    runner.abort_after_ms = 0;
    const auto result = extbin::ExecuteProcessAbortableUi("/bin/sh", {"-c", "printf done"}, {}, "WEXOZU");
    // The first element of the result is what the program wrote to stdout; printf adds no line
    // feed.
    EXPECT_EQ(std::get<0>(result), "done");
    EXPECT_EQ(runner.last_title, "WEXOZU");
    EXPECT_EQ(runner.last_flags, threaded_process::flag_allow_abort | threaded_process::flag_progress_bar);
    runner.abort_after_ms = 200;
    const auto started = std::chrono::steady_clock::now();
    // With exec the shell becomes the sleep, so ending the started process ends the sleeping
    // itself and leaves no child of the shell behind.
    EXPECT_THROW(extbin::ExecuteProcessAbortableUi("/bin/sh", {"-c", "exec sleep 30"}, {}, "WEXOZU"),
                 tamberlyne_io::exception_aborted);
    // Far below the 30 seconds the program would take, so the abort must have cut it short; the
    // wide margin allows for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // The runner is one static object shared with other tests, so its abort must be switched off
    // again.
    runner.abort_after_ms = 0;
}

// A start-up probe runs on a thread of its own: the caller goes on at once
// (the probes here end only once it lets them), and whatever waits for the
// probes returns only once all have ended; a probe that waits (on its own
// thread) is not held up by itself.
namespace probe_test {
// Atomic, because the test's thread sets it while both probe threads read it.
std::atomic<bool> g_released{false};
std::atomic<int> g_ended{0};
std::atomic<int> g_waited_inside{0};
// Stays in its loop until the test releases it, then waits for the probes from inside one. That
// call returns at once because the thread is marked as a probe's; without the mark it would wait
// for its own end forever.
void HeldProbe() {
    while (!g_released)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    extbin::WaitForStartupProbes();
    ++g_waited_inside;
    // Raised last, after the inner wait has returned, so a probe that hangs there would be missing
    // from this count.
    ++g_ended;
}
} // namespace probe_test

TEST(StartupProbes, WaitingReturnsOnlyOnceEveryProbeHasEnded) {
    // Neither probe can end before the release further down, so reaching the next line already
    // proves that the call does not run the probe on this thread.
    extbin::BeginStartupProbe(&probe_test::HeldProbe);
    extbin::BeginStartupProbe(&probe_test::HeldProbe);
    // Certain to be 0 at any speed of the threads, since both are still held in their loops.
    EXPECT_EQ(probe_test::g_ended.load(), 0);
    probe_test::g_released = true;
    extbin::WaitForStartupProbes();
    // A probe counts as running until its function has returned, so after the wait both increments
    // have been made and no sleep is needed here.
    EXPECT_EQ(probe_test::g_ended.load(), 2);
    EXPECT_EQ(probe_test::g_waited_inside.load(), 2);
    // With none running, it returns at once.
    extbin::WaitForStartupProbes();
}
