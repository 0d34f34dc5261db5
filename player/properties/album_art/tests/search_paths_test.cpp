// Candidate paths of external album art for tracks in a temporary folder,
// formatted by the real title-formatting compiler over test tracks that
// know their location and a few fields.
#include "player/properties/album_art/search_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "foundation/zcl/list.h"
#include "player/properties/album_art/extern_art.h"
#include "player/properties/tests/support/imaging_env.h"
#include "sdk/tests/support/loader_test_services.h"

using album_art::anyRun;

namespace {

// A track with fields; field values are written as tag text.
class field_track : public sdk_test::location_handle {
public:
    field_track(const std::string& path, std::map<std::string, std::string> fields)
        : location_handle(playable_location(path.c_str(), 0)), m_fields(std::move(fields)) {}
    bool format_title(titleformat_hook*, zcl::string_base& out, titleformat_object* script,
                      titleformat_output_filter* filter) override {
        hook h{m_fields};
        script->run(&h, out, filter);
        return true;
    }

private:
    struct hook final : titleformat_hook {
        explicit hook(const std::map<std::string, std::string>& f) : fields(f) {}
        bool process_field(titleformat_text_out* out, const char* name, std::size_t length,
                           bool& found) override {
            auto it = fields.find(std::string(name, length));
            if (it == fields.end()) return false;
            out->write(titleformat_inputtypes::meta, it->second.c_str());
            found = !it->second.empty();
            return true;
        }
        bool process_function(titleformat_text_out*, const char*, std::size_t,
                              titleformat_hook_function_params*, bool&) override {
            return false;
        }
        const std::map<std::string, std::string>& fields;
    };
    std::map<std::string, std::string> m_fields;
};

class SearchPaths : public ::testing::Test {
protected:
    std::string url(const std::string& name) const { return "file://" + e.dir + "/" + name; }
    void add(const std::string& name, std::map<std::string, std::string> fields = {}) {
        tracks.add_item(new service_impl_t<field_track>(url(name), std::move(fields)));
    }
    std::vector<std::string> candidates(const std::string& pattern) {
        return album_art::MakeSearchPaths_V2(tracks, pattern.c_str(), tamberlyne_io::g_abort_dummy);
    }
    imaging_test::env e;
    zcl::list_t<metadb_handle_ptr> tracks;
};

TEST_F(SearchPaths, LinesBecomeCandidatesInLineOrder) {
    add("A/01.flac");
    EXPECT_EQ(candidates("front.*\ncover.*"),
              (std::vector<std::string>{url("A/front.") + anyRun, url("A/cover.") + anyRun}));
    // An empty line keeps its place and names only the folder.
    EXPECT_EQ(candidates("\r\nfront.jpg").back(), url("A/front.jpg"));
}

TEST_F(SearchPaths, CandidatesEveryTrackSharesSurviveRankedByTheirLines) {
    add("A/01.flac", {{"filename", "01"}});
    add("A/02.flac", {{"filename", "02"}});
    EXPECT_EQ(candidates("folder.*\n%filename%.*\ncover.*\nfront.*"),
              (std::vector<std::string>{url("A/folder.") + anyRun, url("A/cover.") + anyRun,
                                        url("A/front.") + anyRun}));
    add("B/03.flac", {{"filename", "03"}});
    EXPECT_TRUE(candidates("folder.*\ncover.*").empty());
}

TEST_F(SearchPaths, FieldValuesAreMadeSafeThreeWays) {
    add("A/01.flac", {{"album", "A/B"}});
    EXPECT_EQ(candidates("%album%.jpg"),
              (std::vector<std::string>{url("A/A-B.jpg"), url("A/A_B.jpg"), url("A/A\u2215B.jpg")}));
}

TEST_F(SearchPaths, RelativeAndAbsoluteLines) {
    add("A/01.flac", {{"album", "X"}});
    EXPECT_EQ(candidates("../covers/front.jpg"), std::vector<std::string>{url("covers/front.jpg")});
    EXPECT_EQ(candidates("..\\covers\\front.jpg"), std::vector<std::string>{url("covers/front.jpg")});
    EXPECT_EQ(candidates("./front.jpg"), std::vector<std::string>{url("A/front.jpg")});
    EXPECT_EQ(candidates(e.dir + "/Art/%album%.*"), std::vector<std::string>{url("Art/X.") + anyRun});
    EXPECT_EQ(candidates("*/front.jpg"), std::vector<std::string>{url("A/") + anyRun + "/front.jpg"});
}

TEST_F(SearchPaths, TrackPathWithATabHasOnlyAbsoluteCandidates) {
    add("A/0\t1.flac");
    EXPECT_TRUE(candidates("front.jpg").empty());
    EXPECT_EQ(candidates(e.dir + "/Art/front.jpg"), std::vector<std::string>{url("Art/front.jpg")});
}

TEST_F(SearchPaths, AlbumOfDotsNeverNamesTheParentFolder) {
    add("A/01.flac", {{"album", ".."}});
    const std::vector<std::string> found = candidates("%album%/front.jpg\n" + e.dir + "/%album%/front.jpg");
    EXPECT_EQ(found, (std::vector<std::string>{url("A/_/front.jpg"), url("_/front.jpg")}));
    // Bait in the parent folder stays unread; the safe folder is found.
    std::filesystem::create_directories(e.dir + "/A/_");
    imaging_test::writeFile(e.dir + "/front.jpg", "bait", 4);
    album_art::extern_art_finder finder;
    EXPECT_THROW(finder.find(found[0], tamberlyne_io::g_abort_dummy), tamberlyne_io::exception_io_not_found);
    imaging_test::writeFile(e.dir + "/A/_/front.jpg", "safe", 4);
    EXPECT_EQ(album_art::extern_art_finder().find(found[0], tamberlyne_io::g_abort_dummy).path,
              url("A/_/front.jpg"));
}

} // namespace
