// The functions the panels, menus and video windows share: panel names from
// the string table, the live-HLS test over a media context, and the one-track
// refresh as the track-info service receives it.
#include "plugins/video/album/shared_functions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/input/input.h"
#include "sdk/testing/test_metadb_io.h"

namespace {

TEST(SharedFunctions, PanelNamesComeFromTheStringTable) {
    video_test::core();
    // The expected names are English texts, so the test holds only while the string table in use
    // is the English one.
    EXPECT_EQ(album::ElementName(442), "Activity");
    EXPECT_EQ(album::ElementName(424), "Analysis Cache");
    EXPECT_EQ(album::ElementName(425), "Search (Integrated)");
}

TEST(SharedFunctions, LiveHlsByItsFlagsOrThePathsExtension) {
    struct Case {
        const char* what;
        // nullopt leaves the key out of the bag altogether, which is not the same as setting it to
        // a text.
        std::optional<std::string> live, hls, url;
        bool expected;
    };
    // With both flags true the url does not matter; "1", "true" and "yes" count as true here.
    // Otherwise the extension of the url's path decides, and it must be .m3u8 exactly and in lower
    // case. The query is not part of the path, so b.m3u8?x=1 passes, while in x.m3u8/index the
    // last segment has no extension. A missing url, or one that does not parse, gives false.
    const Case cases[] = {
        {"both flags", "1", "1", std::nullopt, true},
        {"both flags beat a plain url", "true", "yes", "http://h/v.mp4", true},
        {"hls off, capital extension", "1", "0", "http://h/live/INDEX.M3U8", false},
        {"hls off, .M3U8 only in part", "1", "0", "http://h/live/index.M3U8", false},
        {"hls off, .m3u8", "1", "0", "http://h/live/index.m3u8", true},
        {"no flags, .m3u8 with a query", std::nullopt, std::nullopt, "https://h/a/b.m3u8?x=1", true},
        {"an earlier segment does not count", std::nullopt, std::nullopt, "http://h/x.m3u8/index", false},
        {"a longer extension", std::nullopt, std::nullopt, "http://h/index.m3u8x", false},
        {"no url", "1", "0", std::nullopt, false},
        {"a url that does not parse", "1", "0", "http://[bad/x.m3u8", false},
        {"a parsed url of the same path", "1", "0", "http://h/x.m3u8", true},
        {"nothing", std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        // A new bag per case, so no key carries over from the case before.
        ctx::MutableImpl bag;
        if (c.live) bag.Set("live", *c.live);
        if (c.hls) bag.Set("hls", *c.hls);
        if (c.url) bag.Set("url", *c.url);
        EXPECT_EQ(album::IsLiveHls(&bag), c.expected) << c.what;
    }
    // A null context is allowed and counts as not live.
    EXPECT_FALSE(album::IsLiveHls(nullptr));
}

// A track that only needs to be handed on.
class plain_handle : public metadb_handle {
public:
    const playable_location& get_location() const override { return location; }
    bool format_title(titleformat_hook*, zcl::string_base&, titleformat_object*, titleformat_output_filter*) override {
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
                                                    titleformat_object*, titleformat_output_filter*) override {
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

    // One fixed location is enough, as the test compares the handle itself and not its path. The
    // class shares its name with one in another test file; the unnamed namespace keeps the two
    // apart.
    playable_location location{"/videos/clip.mp4", 0};
};

// Keeps every background load it is asked for.
class recording_io : public tam_testing::test_metadb_io {
public:
    // The arguments of one call, kept for the test to compare. Of the notify object only its
    // presence is kept, as it has done its work by the time the test looks.
    struct load {
        std::vector<metadb_handle_ptr> tracks;
        uint32_t mode;
        platform::window_handle parent;
        uint32_t flags;
        bool notify;
    };
    void load_info_async(const metadb_handle_list_t& tracks, uint32_t mode, platform::window_handle parent,
                         uint32_t flags, completion_notify::ptr notify) override {
        load l{{}, mode, parent, flags, notify.is_valid()};
        for (std::size_t i = 0; i < tracks.get_count(); ++i) l.tracks.push_back(tracks[i]);
        loads.push_back(l);
        // Reports the end at once, on the caller's thread and with success. The load is recorded
        // first, so it is already listed if the callback looks.
        if (notify.is_valid()) notify->on_completion(metadb_io::result_done);
    }
    std::vector<load> loads;
};

TEST(SharedFunctions, ARefreshAsksForOneTrackInTheBackground) {
    static service_impl_single_t<recording_io> io; // outlives the registry
    video_test::core().add<metadb_io>(service_ptr_t<metadb_io>(&io));
    metadb_handle_ptr track(new service_impl_t<plain_handle>());
    album::RefreshTrackInfo(track, platform::window_handle{42});
    // Stops the test when nothing was recorded, since the lines below read loads[0].
    ASSERT_EQ(io.loads.size(), 1u);
    EXPECT_EQ(io.loads[0].tracks, std::vector<metadb_handle_ptr>{track});
    EXPECT_EQ(io.loads[0].mode, 0u);
    EXPECT_EQ(io.loads[0].flags, 7u);
    // 42 is an arbitrary handle: it just has to arrive unchanged.
    EXPECT_EQ(io.loads[0].parent, platform::window_handle{42});
    EXPECT_TRUE(io.loads[0].notify) << "an end nobody waits for";

    // An empty handle must be dropped before the service is asked, so the count stays at the 1 of
    // the first call.
    album::RefreshTrackInfo(metadb_handle_ptr(), platform::window_handle{42});
    EXPECT_EQ(io.loads.size(), 1u) << "no track, no request";
}

} // namespace
