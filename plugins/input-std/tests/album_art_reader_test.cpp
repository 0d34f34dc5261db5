// Pictures embedded in FLAC and MP3 files made at test time: sox and flac
// make the audio, metaflac imports the pictures, lame and ffmpeg make an MP3
// with an attached picture.
#include "plugins/input-std/album_art_reader.h"

#include <gtest/gtest.h>

#include "plugins/input-std/tests/support/media_test_support.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/tests/support/fs_test_core.h"

namespace {

using namespace media_test;

std::string bytesOf(const tlyn::memBlock::ptr& b) {
    return std::string(static_cast<const char*>(b->data()), b->size());
}

TEST(AlbumArtReader, FlacPictureBlocksGiveFrontAndBack) {
    fs_test::install();
    temp_folder dir;
    ASSERT_EQ(run({"sox", "-n", "-r", "44100", "-c", "2", dir / "a.wav", "synth", "1", "sine", "440"}), 0);
    ASSERT_EQ(run({"flac", "-s", "-f", "-o", dir / "a.flac", dir / "a.wav"}), 0);
    ASSERT_EQ(run({"convert", "-size", "8x8", "xc:red", dir / "front.png"}), 0);
    ASSERT_EQ(run({"convert", "-size", "8x8", "xc:blue", dir / "back.png"}), 0);
    ASSERT_EQ(run({"metaflac", "--import-picture-from=3||||" + dir / "front.png", dir / "a.flac"}), 0);
    ASSERT_EQ(run({"metaflac", "--import-picture-from=4||||" + dir / "back.png", dir / "a.flac"}), 0);
    service_impl_single_t<input_std::album_art_reader_service> reader;
    EXPECT_TRUE(reader.is_our_path("x.FLAC", "FLAC"));
    EXPECT_FALSE(reader.is_our_path("x.ogg", "ogg"));
    tamberlyne_io::abort_callback_impl abort;
    const std::string path = "file://" + dir / "a.flac";
    auto instance = reader.open(tamberlyne_io::file_ptr(), path.c_str(), abort);
    EXPECT_EQ(bytesOf(instance->query(album_art_ids::cover_front, abort)), read_bytes(dir / "front.png"));
    EXPECT_EQ(bytesOf(instance->query(album_art_ids::cover_back, abort)), read_bytes(dir / "back.png"));
    EXPECT_THROW(instance->query(album_art_ids::disc, abort), exception_album_art_not_found);
}

TEST(AlbumArtReader, Mp3AttachedPictureGivesTheFrontCover) {
    fs_test::install();
    temp_folder dir;
    ASSERT_EQ(run({"sox", "-n", "-r", "44100", "-c", "2", dir / "a.wav", "synth", "1", "sine", "440"}), 0);
    ASSERT_EQ(run({"lame", "--quiet", dir / "a.wav", dir / "plain.mp3"}), 0);
    ASSERT_EQ(run({"convert", "-size", "8x8", "xc:lime", dir / "cover.jpg"}), 0);
    ASSERT_EQ(run({"ffmpeg",
                   "-loglevel",
                   "error",
                   "-y",
                   "-i",
                   dir / "plain.mp3",
                   "-i",
                   dir / "cover.jpg",
                   "-map",
                   "0",
                   "-map",
                   "1",
                   "-c",
                   "copy",
                   "-id3v2_version",
                   "3",
                   "-metadata:s:v",
                   "comment=Cover (front)",
                   "-disposition:v",
                   "attached_pic",
                   dir / "a.mp3"}),
              0);
    service_impl_single_t<input_std::album_art_reader_service> reader;
    tamberlyne_io::abort_callback_impl abort;
    const std::string path = "file://" + dir / "a.mp3";
    auto instance = reader.open(tamberlyne_io::file_ptr(), path.c_str(), abort);
    EXPECT_EQ(bytesOf(instance->query(album_art_ids::cover_front, abort)), read_bytes(dir / "cover.jpg"));
    EXPECT_THROW(instance->query(album_art_ids::cover_back, abort), exception_album_art_not_found);
}

} // namespace
