// The video status fields and the fallback text's defaults: the three
// texts as title-formatting fields, the one refresh of a changed text and
// the track it goes to, and the script and font put in place at stage 30.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/stringLite.h"
#include "plugins/video/album/stats/stats.h"
#include "plugins/video/album/stats/text_defaults.h"
#include "plugins/video/core/files.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/input/lyrics_location.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/input/input.h"
#include "sdk/testing/empty_playlist_manager.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/recording_playback.h"
#include "sdk/testing/test_metadb_io.h"
#include "sdk/titleformat/titleformat.h"

namespace {

using zu::video::StatsFields;
using zu::video::StatsImpl;

// A track that only needs to be handed on, told apart by its path.
class plain_handle : public metadb_handle {
public:
    explicit plain_handle(std::string path) : location(path.c_str(), 0) {}
    const playable_location& get_location() const override { return location; }
    bool format_title(titleformat_hook*, zcl::string_base&, titleformat_object*,
                      titleformat_output_filter*) override {
        return false;
    }
    void lock_info_scope() override {}
    void unlock_info_scope() override {}
    tamberlyne_io::t_filestats get_file_stats() override { return {}; }
    bool has_info() override { return true; }
    bool copy_info(file_info&) override { return false; }
    bool peek_info(const file_info*&) override { return false; }
    bool is_info_loaded() override { return true; }
    bool get_info(file_info&) override { return false; }
    bool get_info_locked(const file_info*&) override { return false; }
    bool format_title_from_info(const file_info&, titleformat_hook*, zcl::string_base&, titleformat_object*,
                                titleformat_output_filter*) override {
        return false;
    }
    bool format_title_nonlocking(titleformat_hook*, zcl::string_base&, titleformat_object*,
                                 titleformat_output_filter*) override {
        return false;
    }
    bool format_title_from_external_info_nonlocking(const file_info&, titleformat_hook*, zcl::string_base&,
                                                    titleformat_object*,
                                                    titleformat_output_filter*) override {
        return false;
    }
    bool copy_browse_info(file_info&, tamberlyne_io::t_filetimestamp&) override { return false; }
    bool peek_browse_info(const file_info*&, tamberlyne_io::t_filetimestamp&) override { return false; }
    metadb_info_container::ptr info_or_empty() override { return {}; }
    bool info_record(metadb_info_container::ptr&) override { return false; }
    metadb_info_container::ptr get_full_info_ref() override { return {}; }
    bool get_info_ref(metadb_info_container::ptr&) override { return false; }
    void info_and_browse_records(metadb_info_container::ptr&, metadb_info_container::ptr&) override {}
    metadb_v2_rec_t get_record() override { return {}; }

    playable_location location;
};

// Makes a new object on each call, so two handles for one path are different pointers. The tests
// therefore compare tracks through PathOf and not by handle.
metadb_handle_ptr Track(const std::string& path) {
    return new service_impl_t<plain_handle>(path);
}

std::string PathOf(const metadb_handle_ptr& track) {
    return track.is_valid() ? track->get_location().get_path() : "";
}

// Playlists of named tracks, an active one and a focus in each.
class fake_playlists : public tam_testing::empty_playlist_manager {
public:
    // SIZE_MAX as focus means that the list has no focus item; otherwise focus is an index into
    // tracks, so {{"/p1a", "/p1b"}, 1} has its focus on /p1b.
    struct list {
        std::vector<std::string> tracks;
        std::size_t focus = SIZE_MAX;
    };
    std::vector<list> lists;
    // SIZE_MAX stands for no active playlist. The value is past the end of lists, so the bounds
    // checks below turn it into an empty playlist without a focus.
    std::size_t active = SIZE_MAX;

    std::size_t get_playlist_count() override { return lists.size(); }
    std::size_t get_active_playlist() override { return active; }
    std::size_t playlist_get_item_count(std::size_t p) override {
        return p < lists.size() ? lists[p].tracks.size() : 0;
    }
    std::size_t playlist_get_focus_item(std::size_t p) override {
        return p < lists.size() ? lists[p].focus : SIZE_MAX;
    }
    // Visits the masked items in order and stops as soon as the callback returns false, which is
    // how a caller can take just the first entry. Each item gets a fresh handle; an unknown
    // playlist calls nothing.
    void playlist_enum_items(std::size_t p, playlist_enum_callback& callback,
                             const zcl::bit_array& mask) override {
        if (p >= lists.size()) return;
        for (std::size_t i = 0; i < lists[p].tracks.size(); ++i)
            if (mask.get(i) && !callback.on_item(i, Track(lists[p].tracks[i]), false)) return;
    }
};

// Writes down the tracks it is asked to refresh.
class refresh_io : public tam_testing::test_metadb_io {
public:
    std::vector<std::string> refreshed;
    void refresh_handles(const metadb_handle_list_t& tracks) override {
        for (std::size_t i = 0; i < tracks.get_count(); ++i)
            refreshed.push_back(PathOf(tracks[i]));
    }
};

class text_out : public titleformat_text_out {
public:
    std::string text;
    // Appends, since a field may be written in several pieces. SIZE_MAX as length means up to the
    // terminator; any other length is a limit that the terminator can cut short: "abc" with 2
    // gives "ab", with 10 gives "abc".
    void write(const GUID&, const char* t, std::size_t length) override {
        text.append(t, length == SIZE_MAX ? std::strlen(t) : std::min(length, std::strlen(t)));
    }
};

// Formats field index of the fields: its text and whether it is present.
std::pair<std::string, bool> Value(StatsFields& fields, uint32_t index) {
    text_out out;
    const bool present = fields.FieldValue(index, nullptr, &out);
    return {out.text, present};
}

// Swaps the three services that a refresh goes through for fakes that the test can fill and read
// back. Googletest builds a new fixture for each test, so the members start out fresh: nothing
// refreshed, no playlists and no active one. The registry outlives the fixture, which is why both
// SetUp and TearDown clear the classes.
class StatusFields : public ::testing::Test {
protected:
    void SetUp() override {
        auto& api = video_test::core();
        api.clear_class(playback_control::class_guid);
        api.clear_class(playlist_manager::class_guid);
        api.clear_class(metadb_io::class_guid);
        api.add<playback_control>(playback);
        api.add<playlist_manager>(playlists);
        api.add<metadb_io>(io);
        playback->playing = false;
        // Opened last, once the fakes are registered; with the flag off a changed text is stored
        // but no refresh is made, as a test below shows.
        services_available.store(true);
    }
    void TearDown() override {
        // Goes off before the services are removed, the reverse of SetUp, so that code that checks
        // the flag does not look for services that are on their way out.
        services_available.store(false);
        auto& api = video_test::core();
        api.clear_class(playback_control::class_guid);
        api.clear_class(playlist_manager::class_guid);
        api.clear_class(metadb_io::class_guid);
    }

    service_ptr_t<tam_testing::recording_playback> playback =
        new service_impl_t<tam_testing::recording_playback>();
    service_ptr_t<fake_playlists> playlists = new service_impl_t<fake_playlists>();
    service_ptr_t<refresh_io> io = new service_impl_t<refresh_io>();
};

TEST_F(StatusFields, NamesTheThreeFieldsInTheirOrder) {
    EXPECT_EQ(StatsFields::FieldCount(), 3u);
    // The order matters beyond the names: FieldValue takes the same index, so 0 is the playback
    // state, 1 the file stats and 2 the popup status in the tests below.
    const char* names[] = {"video_playback_state", "video_file_stats", "video_popup_status"};
    for (uint32_t i = 0; i < 3; ++i) {
        zcl::stringLite name;
        StatsFields::FieldName(i, name);
        EXPECT_STREQ(name.c_str(), names[i]);
    }
    zcl::stringLite name;
    // Index 3 is one past the last field. The call has to end the process, which googletest checks
    // in a child process.
    EXPECT_DEATH(StatsFields::FieldName(3, name), "");
}

TEST_F(StatusFields, AnEmptyOrUnknownFieldIsAQuestionMarkAndAbsent) {
    service_impl_single_t<StatsFields> fields;
    service_impl_single_t<StatsImpl> stats(&fields, [] {});
    // Runs to 4 to take in index 3, which has no field. Reading it gives "?" and false, unlike
    // FieldName, which ends the process for the same index.
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Value(fields, i), std::make_pair(std::string("?"), false)) << i;

    stats.SetPlaybackState("Opening... (40%)");
    stats.SetFileStats("mp4 1920x1080 h264");
    stats.SetPopupStatus("visible");
    EXPECT_EQ(Value(fields, 0), std::make_pair(std::string("Opening... (40%)"), true));
    EXPECT_EQ(Value(fields, 1), std::make_pair(std::string("mp4 1920x1080 h264"), true));
    EXPECT_EQ(Value(fields, 2), std::make_pair(std::string("visible"), true));
    EXPECT_EQ(Value(fields, 3), std::make_pair(std::string("?"), false));

    stats.SetFileStats("");
    EXPECT_EQ(Value(fields, 1), std::make_pair(std::string("?"), false));
}

TEST_F(StatusFields, TheSameTextTwiceRefreshesThePlayingTrackOnce) {
    playback->playing = true;
    playback->now_playing = Track("/v/playing.mp4");
    // The playlist has a focus track of its own, /v/a.mp4, so the check below also shows that the
    // playing track goes first and that only one track is refreshed.
    playlists->lists = {{{"/v/a.mp4"}, 0}};
    playlists->active = 0;
    service_impl_single_t<StatsFields> fields;
    service_impl_single_t<StatsImpl> stats(&fields);
    video_test::LogRecorder log;

    stats.SetPlaybackState("Playing");
    stats.SetPlaybackState("Playing");
    EXPECT_EQ(io->refreshed, std::vector<std::string>{"/v/playing.mp4"});
    stats.SetPopupStatus("hidden");
    stats.SetPlaybackState("Stopped");
    // Three changes make three refreshes: "Playing", "hidden" and "Stopped". The log has to agree,
    // with one line for each refresh and none for the repeated text.
    EXPECT_EQ(io->refreshed.size(), 3u);
    int dispatched = 0;
    for (const auto& line : log.lines())
        dispatched += line.find("dispatching metadb refresh") != std::string::npos;
    EXPECT_EQ(dispatched, 3);
}

TEST_F(StatusFields, WithNoTrackAnywhereTheTextIsStoredWithoutARefresh) {
    service_impl_single_t<StatsFields> fields;
    service_impl_single_t<StatsImpl> stats(&fields);
    playlists->lists = {{{}, SIZE_MAX}, {{}, SIZE_MAX}};
    playlists->active = 1;
    stats.SetPlaybackState("Stopped");
    EXPECT_TRUE(io->refreshed.empty());
    EXPECT_EQ(Value(fields, 0), std::make_pair(std::string("Stopped"), true));
}

TEST_F(StatusFields, OutsideTheServicesWindowNothingIsRefreshed) {
    playback->playing = true;
    playback->now_playing = Track("/v/playing.mp4");
    // A track is playing and could be refreshed, so the closed flag is what holds the refresh
    // back. The text is stored all the same.
    services_available.store(false);
    service_impl_single_t<StatsFields> fields;
    service_impl_single_t<StatsImpl> stats(&fields);
    stats.SetPlaybackState("Stopped");
    EXPECT_TRUE(io->refreshed.empty());
    EXPECT_EQ(Value(fields, 0).first, "Stopped");
}

// StatusTrack's order of choice is the playing track, the focus of the active playlist, the first
// focus in playlist order, the first entry of the active playlist, and the first entry in playlist
// order. Each case leaves the earlier choices empty. In the second one /p0a, the first entry of
// the active playlist, loses to /p1b, which has the focus in another.
TEST_F(StatusFields, TheRefreshedTrackIsThePlayingOneThenAFocusThenAFirstEntry) {
    struct Case {
        const char* what;
        std::vector<fake_playlists::list> lists;
        std::size_t active;
        std::string expected; // "" for no refresh
    };
    const std::vector<Case> cases = {
        {"focus of the active playlist", {{{"/p0a", "/p0b"}, 1}, {{"/p1a", "/p1b"}, 1}}, 1, "/p1b"},
        {"focus of the first playlist with one",
         {{{"/p0a"}, SIZE_MAX}, {{"/p1a", "/p1b"}, 1}, {{"/p2a"}, 0}},
         0,
         "/p1b"},
        {"no active playlist", {{{"/p0a"}, SIZE_MAX}, {{"/p1a"}, 0}}, SIZE_MAX, "/p1a"},
        {"first entry of the active playlist",
         {{{"/p0a"}, SIZE_MAX}, {{"/p1a", "/p1b"}, SIZE_MAX}},
         1,
         "/p1a"},
        {"first entry of the first playlist with one", {{{}, SIZE_MAX}, {{"/p1a"}, SIZE_MAX}}, 0, "/p1a"},
        {"nothing anywhere", {{{}, SIZE_MAX}}, 0, ""},
    };
    for (const Case& c : cases) {
        playlists->lists = c.lists;
        playlists->active = c.active;
        EXPECT_EQ(PathOf(zu::video::StatusTrack()), c.expected) << c.what;
    }
    playback->playing = true;
    playback->now_playing = Track("/v/playing.mp4");
    EXPECT_EQ(PathOf(zu::video::StatusTrack()), "/v/playing.mp4");
}

// Sets a text through the registered stats service and reads it through the registered field
// provider, which shows that the two share the same stored texts. The other tests of this fixture
// build their own pair and would not notice if they did not.
TEST_F(StatusFields, TheRegisteredStatsReachTheRegisteredFields) {
    service_ptr_t<zu::video::Stats> stats;
    ASSERT_TRUE(std_api_try_get(stats));
    stats->SetPopupStatus("visible");
    service_enum_t<metadb_display_field_provider> providers;
    service_ptr_t<metadb_display_field_provider> provider;
    bool found = false;
    while (providers.next(provider)) {
        // Other providers may be registered too, so the right one is picked by its count and by
        // the name at index 2. The count goes first: asking a provider for an index past its last
        // field can end the process, as FieldName(3) does.
        if (provider->get_field_count() != 3) continue;
        zcl::stringLite name;
        provider->get_field_name(2, name);
        if (std::string(name.c_str()) != "video_popup_status") continue;
        text_out out;
        EXPECT_TRUE(provider->process_field(2, nullptr, &out));
        EXPECT_EQ(out.text, "visible");
        found = true;
    }
    EXPECT_TRUE(found);
}

TEST_F(StatusFields, ATextSetOffTheMainThreadRefreshesOnItLater) {
    auto& api = video_test::core();
    service_ptr_t<tam_testing::held_queue> queue = new service_impl_t<tam_testing::held_queue>();
    api.clear_class(main_thread_queue::class_guid);
    api.add<main_thread_queue>(queue);
    api.pin_main_thread();
    playback->playing = true;
    playback->now_playing = Track("/v/playing.mp4");
    service_impl_single_t<StatsFields> fields;
    service_impl_single_t<StatsImpl> stats(&fields);

    // Joined at once, so the text is stored before the next line reads it and the thread cannot
    // touch the queue while it is checked.
    std::thread([&] { stats.SetFileStats("mp4 640x360"); }).join();
    EXPECT_EQ(Value(fields, 1).first, "mp4 640x360");
    EXPECT_TRUE(io->refreshed.empty());
    EXPECT_EQ(queue->size(), 1u);
    queue->run_all();
    EXPECT_EQ(io->refreshed, std::vector<std::string>{"/v/playing.mp4"});

    // A refresh still queued when the services go does nothing.
    std::thread([&] { stats.SetFileStats("mp4 1280x720"); }).join();
    services_available.store(false);
    queue->run_all();
    // Still the one refresh from before. The second text differs from the first, since a repeated
    // one would have queued nothing to drop.
    EXPECT_EQ(io->refreshed.size(), 1u);
    // TearDown clears its own three classes and not this one, so the queue is taken out here.
    api.clear_class(main_thread_queue::class_guid);
}

TEST_F(StatusFields, TextsSetOnManyThreadsReadWhole) {
    // With the flag off the setters just store their texts and do not go on to the services.
    services_available.store(false);
    service_impl_single_t<StatsFields> fields;
    service_impl_single_t<StatsImpl> stats(&fields);
    const std::string long_text(4096, 'x');
    std::vector<std::thread> setters;
    for (int t = 0; t < 4; ++t)
        setters.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i)
                stats.SetFileStats(i % 2 ? long_text : "short " + std::to_string(t));
        });
    int torn = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::string text = Value(fields, 1).first;
        // A read is whole when it is the long text, begins with "short " (rfind from position 0
        // tests just the start) or is "?", which is what comes back before the first text is set.
        // Anything else adds one to torn.
        torn += text != long_text && text.rfind("short ", 0) != 0 && text != "?";
    }
    for (auto& thread : setters)
        thread.join();
    EXPECT_EQ(torn, 0);
}

// Written out in full and not built from DefaultFallbackScript, so a change in a label or a line
// there shows up here. The ten lines have CR LF between them and none after the last.
const char* const kEnglishScript = "[[%video_playback_state%$crlf()]\r\n"
                                   "[%video_file_stats%$crlf()]$crlf()]\r\n"
                                   "%zu_title%$crlf()$crlf()\r\n"
                                   "[[Rating: [%zu_like_count%/%zu_dislike_count%]\r\n"
                                   "[ '['%zu_like_ratio%x']'][ '('%zu_rating%/5')']$crlf()]\r\n"
                                   "[View Count: %zu_view_count%$crlf()]\r\n"
                                   "[Channel Title: %zu_channel_title%$crlf()]\r\n"
                                   "[Item Count: %zu_item_count%$crlf()]\r\n"
                                   "[Upload Date: %zu_upload_date%$crlf()]$crlf()]\r\n"
                                   "[%zu_description%]";

TEST(FallbackTextDefaults, StageThirtyGivesTheScriptAndKeepsAScriptTheUserChanged) {
    video_test::core();
    video_test::reset_all();
    EXPECT_EQ(settings::fallback_text_pattern.get(), "");
    zu::props::FallbackTextCfgInit::OnInitStage(20);
    EXPECT_EQ(settings::fallback_text_pattern.get(), "");

    zu::props::FallbackTextCfgInit::OnInitStage(30);
    EXPECT_EQ(settings::fallback_text_pattern.get(), kEnglishScript);
    EXPECT_EQ(settings::fallback_text_pattern.get_default(), kEnglishScript);
    EXPECT_FALSE(settings::fallback_text_pattern.is_modified());

    // A user's script stays through a later change of the default.
    settings::fallback_text_pattern.set("%title%");
    // The default is emptied so that the second run at stage 30 has something to put back; without
    // this the last check would hold from the first run.
    settings::fallback_text_pattern.set_default("");
    zu::props::FallbackTextCfgInit::OnInitStage(30);
    EXPECT_EQ(settings::fallback_text_pattern.get(), "%title%");
    EXPECT_EQ(settings::fallback_text_pattern.get_default(), kEnglishScript);
}

TEST(FallbackTextDefaults, TheFontIsTheIconTitleFontAThirdTallerRoundedAwayFromZero) {
    struct Case {
        int32_t height, expected;
    };
    // 12 times 1.3 is 15.6, so 16, and 1 gives 1.3, so 1. The heights 5, -5 and 15 land on halves:
    // 6.5, -6.5 and 19.5 become 7, -7 and 20. Height 0 stays 0.
    for (const Case& c :
         std::vector<Case>{{-12, -16}, {12, 16}, {5, 7}, {-5, -7}, {15, 20}, {1, 1}, {0, 0}}) {
        settings::LogFont icon{};
        icon.height = c.height;
        icon.weight = 400;
        icon.face_name[0] = u'S';
        const settings::LogFont font = zu::props::FallbackFontOf(icon);
        EXPECT_EQ(font.height, c.expected) << c.height;
        EXPECT_EQ(font.weight, 400);
        EXPECT_EQ(font.face_name[0], u'S');
    }
}

TEST(FallbackTextDefaults, WithoutTheWindowModuleTheFontDefaultStays) {
    video_test::core();
    const settings::LogFont before = settings::fallback_text_font.get_default();
    // The stage runs in full, but the icon-title font cannot be read here, so the font's default
    // is not replaced. The script's default is still set.
    zu::props::FallbackTextCfgInit::OnInitStage(30);
    const settings::LogFont after = settings::fallback_text_font.get_default();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

// A compiler whose scripts write a canned text, and a track database whose
// tracks run the script they are formatted with; both write down what they
// were given.
class canned_compiler : public titleformat_compiler {
public:
    std::string canned;
    std::vector<std::string> compiled;
    // Records the script before judging it, so failed scripts are on the list too. A script with
    // "$bad(" fails and leaves slot as it was; any other gets an object that carries a copy of
    // canned, so a later change of canned does not reach scripts already made.
    bool compile(service_ptr_t<titleformat_object>& slot, const char* script) override {
        compiled.push_back(script);
        if (std::string(script).find("$bad(") != std::string::npos) return false;
        service_ptr_t<canned_script> made = new service_impl_t<canned_script>();
        made->text = canned;
        slot = made;
        return true;
    }
    service_ptr_t<titleformat_object>& concatenate(service_ptr_t<titleformat_object>& slot,
                                                   const service_ptr_t<titleformat_object>*,
                                                   std::size_t) override {
        return slot;
    }

private:
    class canned_script : public titleformat_object {
    public:
        std::string text;
        void run(titleformat_hook*, zcl::string_base& out, titleformat_output_filter*) override {
            out.set_bounded(text.c_str());
        }
        const char* get_used_field(std::size_t) override { return nullptr; }
        const char* get_used_function(std::size_t) override { return nullptr; }
        bool needs_info() override { return true; }
    };
};

class scripted_track : public plain_handle {
public:
    using plain_handle::plain_handle;
    bool format_title(titleformat_hook* hook, zcl::string_base& out, titleformat_object* script,
                      titleformat_output_filter* filter) override {
        script->run(hook, out, filter);
        return true;
    }
};

class recording_metadb : public metadb {
public:
    std::vector<std::string> made;
    void lock_info_scope() override {}
    void unlock_info_scope() override {}
    void handle_create(metadb_handle_ptr& out, const playable_location& location) override {
        made.push_back(std::string(location.get_path()) + "|" + std::to_string(location.get_subsong()));
        out = new service_impl_t<scripted_track>(location.get_path());
    }
    void query_location(metadb_v2_rec_t&, const playable_location&) override {}
};

// FormatLyricsPath expands the pattern, takes off the leading slashes, has the rest compiled and
// run for the track, and puts the slashes back in front of the result. The compiler records what
// it was given, which lets the cases check the script as well as the path.
TEST(LyricsLocation, TheRootStaysOutsideTheScriptAndAnEmptyResultIsNoPath) {
    auto& api = video_test::core();
    service_ptr_t<canned_compiler> compiler = new service_impl_t<canned_compiler>();
    service_ptr_t<recording_metadb> tracks = new service_impl_t<recording_metadb>();
    api.clear_class(titleformat_compiler::class_guid);
    api.clear_class(metadb::class_guid);
    api.add<titleformat_compiler>(compiler);
    api.add<metadb>(tracks);
    const std::string profile = util::ExpandPathVariables("%profile_dir%");
    // The first case builds its script with substr(1), which is right only when the profile
    // directory begins with a slash; the assertion stops the test otherwise.
    ASSERT_EQ(profile.rfind("/", 0), 0u) << profile;

    struct Case {
        const char* what;
        std::string pattern, canned, expected, script;
    };
    // In the first case the script keeps the expanded profile directory, but canned decides the
    // output: "lyrics/A - T.lrc" with "/" put back. Three slashes come back as three. An empty
    // result gives "" and not "/", and a failed compile gives "" as well, whatever canned holds.
    const std::vector<Case> cases = {
        {"the default", zu::LyricsFilePattern.get_default(), "lyrics/A - T.lrc", "/lyrics/A - T.lrc",
         profile.substr(1) + "/lyrics/$if(%artist%,%artist% - )$if2(%title%,%_filename%).lrc"},
        {"several slashes", "///srv/x.lrc", "srv/x.lrc", "///srv/x.lrc", "srv/x.lrc"},
        {"formats to nothing", "/lyrics/%title%.lrc", "", "", "lyrics/%title%.lrc"},
        {"does not compile", "/lyrics/$bad(.lrc", "x", "", "lyrics/$bad(.lrc"},
    };
    for (const Case& c : cases) {
        compiler->canned = c.canned;
        compiler->compiled.clear();
        EXPECT_EQ(zu::FormatLyricsPath(c.pattern, "zu+https://h.test/watch?v=1"), c.expected) << c.what;
        EXPECT_EQ(compiler->compiled, std::vector<std::string>{c.script}) << c.what;
    }
    EXPECT_EQ(tracks->made.front(), "zu+https://h.test/watch?v=1|0");
    api.clear_class(titleformat_compiler::class_guid);
    api.clear_class(metadb::class_guid);
}

TEST(LyricsLocation, TheDefaultPatternUsesSlashes) {
    video_test::core();
    // The default keeps %profile_dir% as written; it is expanded when a path is formatted, as the
    // first case of the test above shows.
    EXPECT_EQ(zu::LyricsFilePattern.get_default(),
              "%profile_dir%/lyrics/$if(%artist%,%artist% - )$if2(%title%,%_filename%).lrc");
    EXPECT_FALSE(zu::LyricsFilePattern.is_keyed());
}

} // namespace
