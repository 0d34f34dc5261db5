// The art load over FLAC files made here (pictures embedded by metaflac),
// the picture import limit, and the write filter's art and metadata paths.
#include "player/properties/jobs/apply_job.h"
#include "player/properties/jobs/art_load.h"

#include "player/properties/tests/support/imaging_env.h"
#include "sdk/ui/album_art.h"

#include "sdk/tests/support/loader_test_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <unistd.h>

using namespace MultiProperties;
using imaging_test::make;
using imaging_test::run;

namespace {

metadb_handle_ptr location_track(const std::string& path, uint32_t subsong) {
    return new service_impl_t<sdk_test::location_handle>(playable_location(path.c_str(), subsong));
}

// The constructor makes a one second WAV and three plain 8x8 PNG files in the environment's
// directory; the tests build their FLAC files from these. The command line tools sox, ffmpeg, flac
// and metaflac must be installed.
class ArtAndApply : public ::testing::Test {
protected:
    ArtAndApply() {
        make({"sox", "-n", "-r", "44100", "-c", "2", env.dir + "/x.wav", "synth", "1", "sine", "440"});
        for (const char* colour : {"red", "blue", "green"})
            make({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  std::string("color=") + colour + ":s=8x8", "-frames:v", "1",
                  env.dir + "/" + colour + ".png"});
    }
    // Pool work is joined here because this body runs before the env member, which owns the pool,
    // is destroyed.
    ~ArtAndApply() override { env.pool->join_all(); }

    // A FLAC file with the given pictures: (picture type, colour).
    std::string flacWith(const std::string& name, std::vector<std::pair<int, std::string>> pictures) {
        // An existing file of that name is overwritten (-f), so a test may use a name again for
        // its next case, but the earlier file is gone by then.
        const std::string path = env.dir + "/" + name;
        make({"flac", "-s", "-f", "-o", path, env.dir + "/x.wav"});
        make({"metaflac", "--set-tag=TITLE=" + name, "--set-tag=ARTIST=Someone", path});
        // Pictures are added one by one in the order given. Type 3 is the front cover and 4 the
        // back cover; the fields between the bars are left empty.
        for (const auto& [type, colour] : pictures)
            make({"metaflac",
                  "--import-picture-from=" + std::to_string(type) + "||||" + env.dir + "/" + colour + ".png",
                  path});
        return path;
    }
    // Subsong 0 is used throughout. The paths are not checked, so tests that open no track can
    // pass names that do not exist.
    metadb_handle_list_t tracksOf(const std::vector<std::string>& paths) {
        metadb_handle_list_t list;
        for (const auto& p : paths)
            list.add_item(location_track(("file://" + p).c_str(), 0));
        return list;
    }

    imaging_test::env env;
};

// Tells a type with no entry (null) from an entry whose data is empty because the files disagree.
// The pointer goes into the map, so the map must outlive it.
const artEntry_t* entry(const albumArt_t& art, const GUID& type) {
    const auto it = art.find(type);
    return it == art.end() ? nullptr : &it->second;
}

} // namespace

// Four cases of the same rule: an entry has data only if all files looked at carry the same
// picture, while its counts tell how many have one.
TEST_F(ArtAndApply, CommonPicturesAndCounts) {
    tamberlyne_io::abort_callback_impl abort;
    {
        // Two of three files carry the picture: the entry exists with a count of 2 of 3 but no
        // data. The back cover is in none of them and has no entry.
        const auto art = loadAlbumArt(tracksOf({flacWith("a.flac", {{3, "red"}}),
                                                flacWith("b.flac", {{3, "red"}}), flacWith("c.flac", {})}),
                                      abort);
        const artEntry_t* front = entry(art, album_art_ids::cover_front);
        ASSERT_TRUE(front);
        EXPECT_TRUE(front->data.is_empty()) << "the three files disagree";
        EXPECT_EQ(front->fileCount, 2u);
        EXPECT_EQ(front->filesLooked, 3u);
        EXPECT_EQ(entry(art, album_art_ids::cover_back), nullptr);
    }
    {
        const auto art =
            loadAlbumArt(tracksOf({flacWith("a.flac", {{3, "red"}}), flacWith("b.flac", {{3, "red"}}),
                                   flacWith("c.flac", {{3, "red"}})}),
                         abort);
        const artEntry_t* front = entry(art, album_art_ids::cover_front);
        ASSERT_TRUE(front);
        ASSERT_TRUE(front->data.is_valid());
        // Equal sizes show that the embedded picture comes back at the length of the PNG it was
        // made from; the bytes themselves are not compared.
        EXPECT_EQ(front->data->size(), imaging_test::readFile(env.dir + "/red.png").size());
        EXPECT_EQ(front->fileCount, 3u);
    }
    {
        // Both files have a back cover, but different ones, so the count is 2 and the data still
        // stays empty.
        const auto art = loadAlbumArt(
            tracksOf({flacWith("a.flac", {{4, "red"}}), flacWith("b.flac", {{4, "blue"}})}), abort);
        const artEntry_t* back = entry(art, album_art_ids::cover_back);
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->data.is_empty());
        EXPECT_EQ(back->fileCount, 2u);
    }
    {
        const std::string wav = env.dir + "/x.wav"; // a format without pictures
        // The WAV counts as a file without the picture; it does not make the load fail and is not
        // skipped, or the two FLAC files would agree.
        const auto art = loadAlbumArt(
            tracksOf({flacWith("a.flac", {{3, "red"}}), flacWith("b.flac", {{3, "red"}}), wav}), abort);
        const artEntry_t* front = entry(art, album_art_ids::cover_front);
        ASSERT_TRUE(front);
        EXPECT_TRUE(front->data.is_empty());
        EXPECT_EQ(front->fileCount, 2u);
    }
}

// The scale is the smaller of the two box ratios, and small pictures are enlarged. For 40x20 in
// 100x100 the ratios are 2.5 and 5, so the thumbnail is 100x50, while width and height keep the
// size of the source.
TEST_F(ArtAndApply, ThumbnailsFitTheBoxKeepingTheAspect) {
    make({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=red:s=40x20", "-frames:v", "1",
          env.dir + "/wide.png"});
    make({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=red:s=14x30", "-frames:v", "1",
          env.dir + "/tall.png"});
    const std::string a = flacWith("a.flac", {{3, "wide"}, {4, "tall"}});
    tamberlyne_io::abort_callback_impl abort;
    const auto art = loadAlbumArt(tracksOf({a}), abort, 100, 100);
    const artEntry_t* front = entry(art, album_art_ids::cover_front);
    ASSERT_TRUE(front && front->thumbnail.is_valid());
    EXPECT_EQ(front->width, 40u);
    EXPECT_EQ(front->height, 20u);
    EXPECT_EQ(front->format, "PNG");
    EXPECT_EQ(front->thumbnail->size().width, 100);
    EXPECT_EQ(front->thumbnail->size().height, 50);
    const artEntry_t* back = entry(art, album_art_ids::cover_back);
    ASSERT_TRUE(back && back->thumbnail.is_valid());
    EXPECT_EQ(back->thumbnail->size().width, 47) << "14 x 100 / 30 = 46.7, rounded";
    EXPECT_EQ(back->thumbnail->size().height, 100);

    // Bytes that are no picture keep their data and count, without a thumbnail.
    artEntry_t junk;
    // 13 is the length of the text without its closing zero.
    junk.data = tlyn::makeMemBlock("not a picture", 13);
    makeThumbnail(junk, 100, 100);
    EXPECT_TRUE(junk.thumbnail.is_empty());
    EXPECT_TRUE(junk.data.is_valid());
}

// Checks both sides of the limit: a file of exactly maxImportSize bytes is read, one byte more is
// refused.
TEST_F(ArtAndApply, ImportReadsUpToSixtyFourMebibytes) {
    const std::string exact = env.dir + "/exact.bin", over = env.dir + "/over.bin";
    // The temporary stream creates an empty file and truncate then extends it to the wanted size,
    // so no 64 MiB have to be written by the test.
    ASSERT_EQ(truncate((std::ofstream(exact), exact.c_str()), maxImportSize), 0);
    ASSERT_EQ(truncate((std::ofstream(over), over.c_str()), maxImportSize + 1), 0);
    EXPECT_EQ(readImageFile(("file://" + exact).c_str())->size(), maxImportSize);
    try {
        readImageFile(("file://" + over).c_str());
        // Reached only if the call did not throw; without it a missing limit would pass unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "File too large");
    }
}

// The art of this state was not loaded, so its map is empty. Writing must not take that for "no
// pictures": both types have to be in the file afterwards.
TEST_F(ArtAndApply, ARewriteBeforeTheArtLoadKeepsEveryPicture) {
    const std::string a = flacWith("a.flac", {{3, "red"}, {4, "blue"}});
    auto state = std::make_shared<CPropertiesState>(tracksOf({a}), 0);
    tamberlyne_io::abort_callback_impl abort;
    service_ptr_t<file_info_filter_propsv2> filter =
        new service_impl_t<file_info_filter_propsv2>(state, std::make_shared<retFromPreload_t>(), true);
    filter->writeArt(abort);
    // The helper lists the picture types with a comma after each, hence the trailing one.
    EXPECT_EQ(imaging_test::flacPictureTypes(a), "3,4,");
    EXPECT_EQ(filter->failures, 0u);
}

// The state is set up by hand as if the art had been loaded and a back cover added. Only
// artModified is set, so the filter must report no metadata work and still write the new picture
// to both files.
TEST_F(ArtAndApply, ArtOnlyEditsWriteArtAndNoTags) {
    const std::string a = flacWith("a.flac", {{3, "red"}}), b = flacWith("b.flac", {{3, "red"}});
    auto state = std::make_shared<CPropertiesState>(tracksOf({a, b}), 0);
    tamberlyne_io::abort_callback_impl abort;
    // Loading first matters: the map then holds the common front cover, which has to survive
    // beside the added type.
    state->albumArt = loadAlbumArt(state->tracks, abort);
    state->artLoaded = true;
    artEntry_t back;
    back.data = readImageFile(("file://" + env.dir + "/green.png").c_str());
    state->albumArt[album_art_ids::cover_back] = back;
    state->artModified = true;
    service_ptr_t<file_info_filter_propsv2> filter =
        new service_impl_t<file_info_filter_propsv2>(state, std::make_shared<retFromPreload_t>(), false);
    EXPECT_FALSE(filter->hasMetadataFilter());
    filter->writeArt(abort);
    for (const std::string& p : {a, b}) {
        tamberlyne_io::file_ptr none;
        // The art was written to the file before this call, so the expected answer asks for the
        // file to be read again.
        EXPECT_EQ(filter->before_tag_update(("file://" + p).c_str(), none, abort),
                  file_info_filter_v2::before_update_reread);
        EXPECT_EQ(imaging_test::flacPictureTypes(p), "3,4,");
    }
    file_info_impl info;
    // False means that the info was left unchanged, as there are no tag edits.
    EXPECT_FALSE(filter->apply_filter(state->tracks[0], {}, info));
    make({"metaflac", "--export-picture-to=" + env.dir + "/out.png", "--block-number=3", a});
}

// The back cover is both erased from the map and named in artCleared, while the front cover stays
// in the map. After the write the file must have lost type 4 and kept type 3.
TEST_F(ArtAndApply, ClearedTypesAreTheOnlyOnesRemoved) {
    const std::string a = flacWith("a.flac", {{3, "red"}, {4, "blue"}});
    auto state = std::make_shared<CPropertiesState>(tracksOf({a}), 0);
    tamberlyne_io::abort_callback_impl abort;
    state->albumArt = loadAlbumArt(state->tracks, abort);
    state->artLoaded = true;
    state->albumArt.erase(album_art_ids::cover_back);
    state->artCleared.insert(album_art_ids::cover_back);
    state->artModified = true;
    service_ptr_t<file_info_filter_propsv2> filter =
        new service_impl_t<file_info_filter_propsv2>(state, std::make_shared<retFromPreload_t>(), false);
    filter->writeArt(abort);
    EXPECT_EQ(imaging_test::flacPictureTypes(a), "3,");
}

// The second track is marked unreadable and has a null record in the field list. It must be
// missing from the writable tracks, be named in the log and be refused by apply_filter, so that
// its tags are not overwritten from an info that was not read.
TEST_F(ArtAndApply, UnreadableTracksAreLeftOutOfTheWrite) {
    const std::string a = flacWith("a.flac", {}), b = flacWith("b.flac", {});
    auto state = std::make_shared<CPropertiesState>(tracksOf({a, b}), 0);
    file_info_impl ia, ib;
    ia.replace_meta_field("ARTIST", "X");
    state->fields = std::make_shared<fieldList_t>(build_field_list({&ia, nullptr}, state->fieldInfo));
    state->unreadable = {false, true};
    (*state->fields)[0]->setFromText(metaField_t::allTracks, "X; Y", state->fieldInfo);
    state->metadataModified = true;
    service_ptr_t<file_info_filter_propsv2> filter =
        new service_impl_t<file_info_filter_propsv2>(state, std::make_shared<retFromPreload_t>(), false);
    ASSERT_EQ(filter->writableTracks().get_count(), 1u);
    EXPECT_EQ(filter->writableTracks()[0], state->tracks[0]);
    EXPECT_NE(filter->log.find("b.flac"), std::string::npos);
    ib.replace_meta_field("TITLE", "kept");
    // Refused although the info passed in has a title: the unreadable flag decides, not the
    // content.
    EXPECT_FALSE(filter->apply_filter(state->tracks[1], {}, ib));
    // The readable track is changed, since its artist goes from "X" to the two values "X; Y".
    EXPECT_TRUE(filter->apply_filter(state->tracks[0], {}, ia));
}

// Calls applyCompletion directly with a failure reported by hand, so no file is opened and the
// paths need not exist.
TEST_F(ArtAndApply, OneFailureAmongManyKeepsTheEditsAndSkipsOnSuccess) {
    auto state = std::make_shared<CPropertiesState>(tracksOf({"/m/a.flac", "/m/b.flac"}), 0);
    state->metadataModified = true;
    auto result = std::make_shared<retFromPreload_t>();
    service_ptr_t<file_info_filter_propsv2> filter =
        new service_impl_t<file_info_filter_propsv2>(state, result, false);
    // A single failure is enough to hold back the success callback and the refresh. The status
    // then quotes the reason, and the log has the details.
    filter->on_update_error("file:///m/b.flac", "Access denied");
    bool succeeded = false;
    int resets = 0;
    auto token = state->fieldsReset->subscribe([&] { ++resets; });
    applyCompletion(
        state, *filter, result, [&] { succeeded = true; }, 2);
    EXPECT_EQ(state->statusText, "One file could not be updated: Access denied");
    EXPECT_NE(state->statusLog.find("Could not update info in:\r\n"), std::string::npos);
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(resets, 0) << "no refresh from the written files";
    // The flag has to stay set so that the user can try to save the same edits again.
    EXPECT_TRUE(state->metadataModified);

    // A new filter without failures on the same state takes the other branch: the success callback
    // now runs.
    auto clean = std::make_shared<retFromPreload_t>();
    service_ptr_t<file_info_filter_propsv2> ok =
        new service_impl_t<file_info_filter_propsv2>(state, clean, false);
    applyCompletion(
        state, *ok, clean, [&] { succeeded = true; }, 0);
    EXPECT_EQ(state->statusText, "Tag update complete.");
    EXPECT_TRUE(succeeded);
}

// The same call is refused before the art load and accepted after it, with artLoaded as the only
// difference. A refusal returns false, leaves artModified clear and puts a reason in the status
// text.
TEST_F(ArtAndApply, ArtEditsBeforeTheLoadAreRefused) {
    auto state = std::make_shared<CPropertiesState>(tracksOf({"/m/a.flac"}), 0);
    // Real picture data is used, so the refusal cannot be due to bad input.
    const auto data = readImageFile(("file://" + env.dir + "/red.png").c_str());
    EXPECT_FALSE(setArtType(*state, album_art_ids::cover_back, data));
    EXPECT_FALSE(clearArtType(*state, album_art_ids::cover_front));
    EXPECT_FALSE(state->artModified);
    EXPECT_FALSE(state->statusText.empty());
    state->artLoaded = true;
    EXPECT_TRUE(setArtType(*state, album_art_ids::cover_back, data));
    EXPECT_TRUE(state->artModified);
}
