// The tag processors and the SDK's tag routines over MP3 files made by
// ffmpeg, with mutagen (python3-mutagen) as the independent reader and writer.
#include "sdk/input/tag_processor.h"

#include <gtest/gtest.h>

#include <cstring>

#include "plugins/input-std/tests/support/media_test_support.h"
#include "sdk/service/abort_callback.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/tests/support/fs_test_core.h"

using namespace media_test;
using tamberlyne_io::file_ptr;
using tamberlyne_io::filesystem;
using tamberlyne_io::g_abort_dummy;

namespace {

// mutagen's view of a file, one line per field ("id3v2 TIT2=x", "ape Title=x",
// "id3v1 title=x"), or edits: "id3:FRAME=text", "id3:TXXX:DESC=text",
// "ape:Key=text".
constexpr const char* mutagen_script = R"PY(
import sys
from mutagen.id3 import ID3, ID3NoHeaderError, Frames, TXXX
from mutagen.apev2 import APEv2, APENoHeaderError
cmd, path = sys.argv[1], sys.argv[2]
if cmd == "dump":
    try:
        for key, frame in sorted(ID3(path, load_v1=False).items()):
            if hasattr(frame, "text"):
                print("id3v2 %s=%s" % (key, "/".join(str(t) for t in frame.text)))
    except ID3NoHeaderError:
        pass
    try:
        for key, value in sorted(APEv2(path).items()):
            print("ape %s=%s" % (key, "/".join(value)))
    except APENoHeaderError:
        pass
    data = open(path, "rb").read()
    if len(data) >= 128 and data[-128:-125] == b"TAG":
        print("id3v1 title=%s" % data[-125:-95].rstrip(b"\0 ").decode("latin-1"))
else:
    id3 = None
    ape = None
    for edit in sys.argv[3:]:
        kind, rest = edit.split(":", 1)
        key, value = rest.rsplit("=", 1)
        if kind == "id3":
            if id3 is None:
                id3 = ID3()
            if key.startswith("TXXX:"):
                id3.add(TXXX(encoding=3, desc=key[5:], text=[value]))
            else:
                id3.add(Frames[key](encoding=3, text=[value]))
        else:
            if ape is None:
                ape = APEv2()
            ape[key] = value
    if id3 is not None:
        id3.save(path, v1=0)
    if ape is not None:
        ape.save(path)
)PY";

// The bytes between the ID3v2 tag in front and the APEv2 and ID3v1 tags at
// the end, found the way the formats lay them out.
std::string audio_frames(std::string bytes) {
    // The tag header is ten bytes, so anything shorter cannot hold a tag and is left as it is.
    if (bytes.size() >= 10 && bytes.compare(0, 3, "ID3") == 0) {
        auto b = [&](int i) { return static_cast<uint8_t>(bytes[i]); };
        // The four size bytes carry seven bits each, highest first. Bytes 00 00 02 01 give (2 <<
        // 7) | 1 = 257, where a plain big-endian read would give 513.
        std::size_t size = (b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9);
        // The stored size leaves out the ten-byte header, and also the ten-byte footer that flag
        // 0x10 announces. A size of 257 without a footer therefore removes 267 bytes.
        size += 10 + ((b(5) & 0x10) ? 10 : 0);
        bytes.erase(0, size);
    }
    // ID3v1 has to go first. It takes the last 128 bytes, and only when it is gone does an APEv2
    // footer in front of it become the last 32 bytes, where the next check looks.
    if (bytes.size() >= 128 && bytes.compare(bytes.size() - 128, 3, "TAG") == 0)
        bytes.resize(bytes.size() - 128);
    if (bytes.size() >= 32 && bytes.compare(bytes.size() - 32, 8, "APETAGEX") == 0) {
        const char* footer = bytes.data() + bytes.size() - 32;
        uint32_t size, flags;
        // The APEv2 size counts the items and the footer but not the optional header, whose
        // presence is bit 31 of the flags. A size of 100 with a header removes 132 bytes, without
        // one 100.
        std::memcpy(&size, footer + 12, 4);
        std::memcpy(&flags, footer + 20, 4);
        bytes.resize(bytes.size() - size - ((flags & 0x80000000u) ? 32 : 0));
    }
    return bytes;
}

// Each test gets its own fixture object, and with it a newly encoded x.mp3 and a copy of its bare
// audio to compare against. The code under test and mutagen work on that same file in turn, so
// neither is checked only against itself.
class Tags : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body, so no test runs without the script, the
    // encoded file and the reference audio.
    void SetUp() override {
        fs_test::install();
        write_bytes(folder / "tag_peer.py", mutagen_script);
        ASSERT_EQ(
            run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=2", "-c:a", "libmp3lame", mp3()}), 0);
        frames = audio_frames(read_bytes(mp3()));
        // Guards the later comparisons with frames: two empty strings would be equal and prove
        // nothing.
        ASSERT_GT(frames.size(), 1000u);
    }

    std::string mp3() const { return folder / "x.mp3"; }
    // Opens for writing by default, for the calls that change tags; the tests that only read pass
    // open_mode_read.
    file_ptr open(tamberlyne_io::t_open_mode mode = tamberlyne_io::open_mode_write_existing) {
        return filesystem::g_open(("file://" + mp3()).c_str(), mode, g_abort_dummy);
    }
    std::string dump() { return capture({"/usr/bin/python3", folder / "tag_peer.py", "dump", mp3()}); }
    // The script starts each kind of tag from an empty object, so an edit replaces the whole ID3v2
    // or APEv2 tag instead of adding to it, and saving ID3 also drops an ID3v1 tag. The key ends
    // at the last equals sign, so a value must not contain one. A failure here is recorded but
    // returns only from this helper.
    void mutagen_edit(std::vector<std::string> edits) {
        edits.insert(edits.begin(), {"/usr/bin/python3", folder / "tag_peer.py", "edit", mp3()});
        ASSERT_EQ(run(edits), 0);
    }
    // Only the MPEG frames, then the given bytes in front.
    void strip_tags(const std::string& in_front = {}) { write_bytes(mp3(), in_front + frames); }

    temp_folder folder;
    // The audio without tags as first encoded. It is set once in SetUp; strip_tags writes it back
    // and the tests compare with it.
    std::string frames;
};

// The newline put in front lets the first line match like the others, and the one after the line
// demands its end: "ape Title=old" is not found in "ape Title=older".
bool has_line(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}
// Matches at the start of a line only, so "ape " is not found inside a value such as "id3v2
// TIT2=ape x".
bool has_prefix(const std::string& text, const std::string& prefix) {
    return ("\n" + text).find("\n" + prefix) != std::string::npos;
}

// The mask is a sum of bits: 1 for ID3v1, 2 for ID3v2 and 4 for APEv2. Types in the mask must be
// written with the new values, and types outside it must be gone even though the file had them
// before.
TEST_F(Tags, WriteMultiLeavesExactlyTheTagTypesOfTheMask) {
    file_info_impl info;
    info.replace_meta_field("title", "Song \xC3\xBC");
    info.replace_meta_field("artist", "Someone");
    info.replace_meta_field("tracknumber", "3");
    info.replace_meta_field("totaltracks", "12");
    info.replace_meta_field("mood", "calm");
    replaygain_record rg;
    rg.track_gain = -6.5f;
    info.store_replaygain(rg);

    // Mask 5 is 4 + 1, so APEv2 and ID3v1 stay and ID3v2 goes; mask 0 must strip the file bare.
    const struct {
        unsigned mask;
        bool id3v2, ape, id3v1;
    } cases[] = {{2, true, false, false},
                 {5, false, true, true},
                 {0, false, false, false},
                 {7, true, true, true},
                 {1, false, false, true}};
    for (const auto& c : cases) {
        // The file is encoded anew for each mask, because the previous round has already removed
        // or rewritten its tags.
        SCOPED_TRACE("mask " + std::to_string(c.mask));
        // Start from every tag type there is: ffmpeg's ID3v2 and mutagen's APEv2 and ID3v1.
        ASSERT_EQ(run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=2", "-c:a", "libmp3lame",
                       mp3()}),
                  0);
        // The APEv2 tag is written before the ID3v1 block is appended, since ID3v1 must be the
        // last 128 bytes of the file.
        mutagen_edit({"ape:Title=old"});
        {
            std::string bytes = read_bytes(mp3());
            std::string v1(128, '\0');
            // The title field starts right after the three-byte marker, so this sets the title to
            // "old". Six bytes replace six, which keeps the block at 128.
            v1.replace(0, 6, "TAGold");
            write_bytes(mp3(), bytes + v1);
        }
        tag_write_callback_dummy callback;
        // The file reference is a temporary that ends with this statement, before the peer opens
        // the same path.
        tag_processor::write_multi(callback, c.mask, open(), info, g_abort_dummy);

        const std::string seen = dump();
        EXPECT_EQ(has_prefix(seen, "id3v2 "), c.id3v2) << seen;
        EXPECT_EQ(has_prefix(seen, "ape "), c.ape) << seen;
        EXPECT_EQ(has_prefix(seen, "id3v1 "), c.id3v1) << seen;
        if (c.id3v2) {
            EXPECT_TRUE(has_line(seen, "id3v2 TIT2=Song \xC3\xBC")) << seen;
            // The separate track number and total share one ID3v2 frame, joined by a slash.
            EXPECT_TRUE(has_line(seen, "id3v2 TRCK=3/12")) << seen;
            EXPECT_TRUE(has_line(seen, "id3v2 TXXX:mood=calm")) << seen;
            EXPECT_TRUE(has_line(seen, "id3v2 TXXX:REPLAYGAIN_TRACK_GAIN=-6.50 dB")) << seen;
        }
        if (c.ape) {
            EXPECT_TRUE(has_line(seen, "ape Title=Song \xC3\xBC")) << seen;
            EXPECT_TRUE(has_line(seen, "ape REPLAYGAIN_TRACK_GAIN=-6.50 dB")) << seen;
        }
        // ID3v1 holds Latin-1; the peer prints it as it is.
        if (c.id3v1) {
            EXPECT_TRUE(has_prefix(seen, "id3v1 title=Song ")) << seen;
        }
        // Comparing inside EXPECT_TRUE keeps two whole binary files out of the failure message.
        // Tag bytes left behind or audio cut off would both show up as a difference.
        EXPECT_TRUE(audio_frames(read_bytes(mp3())) == frames) << "the MPEG frames changed";
    }
}

// Mask 6 is 4 + 2, so the values go into an ID3v2 and an APEv2 tag, with no ID3v1. The reader must
// bring back the fields it was given and name both tags as the source.
TEST_F(Tags, WrittenTagsReadBackThroughBothPlaces) {
    file_info_impl info;
    info.replace_meta_field("title", "T");
    info.replace_meta_field("album artist", "AA");
    info.replace_meta_field("discnumber", "1");
    info.replace_meta_field("totaldiscs", "2");
    replaygain_record rg;
    rg.album_gain = -4.25f;
    rg.track_peak = 0.5f;
    info.store_replaygain(rg);
    tag_write_callback_dummy callback;
    tag_processor::write_multi(callback, 6, open(), info, g_abort_dummy);

    // A new object, so the values checked below can only have come from the file.
    file_info_impl back;
    ASSERT_TRUE(tag_processor::read_id3v2_trailing(open(tamberlyne_io::open_mode_read), back, g_abort_dummy));
    EXPECT_STREQ(back.meta_value_by_name("title"), "T");
    EXPECT_STREQ(back.meta_value_by_name("album artist"), "AA");
    EXPECT_STREQ(back.meta_value_by_name("discnumber"), "1");
    EXPECT_STREQ(back.meta_value_by_name("totaldiscs"), "2");
    EXPECT_FLOAT_EQ(back.load_replaygain().album_gain, -4.25f);
    EXPECT_FLOAT_EQ(back.load_replaygain().track_peak, 0.5f);
    EXPECT_STREQ(back.info_value_at(back.find_info_field("tagtype")), "id3v2|apev2");
}

// Metadata comes from one tag as a whole: the artist that only APEv2 has is not merged in.
// ReplayGain is filled field by field, so the track gain stays at the -3 of ID3v2 while the
// missing album gain is taken from APEv2.
TEST_F(Tags, Id3v2MetadataWinsAndUnsetReplayGainComesFromApe) {
    mutagen_edit({"id3:TIT2=From ID3", "id3:TXXX:REPLAYGAIN_TRACK_GAIN=-3.00 dB", "ape:Title=From APE",
                  "ape:Artist=APE artist", "ape:REPLAYGAIN_TRACK_GAIN=-9.00 dB",
                  "ape:REPLAYGAIN_ALBUM_GAIN=-5.00 dB"});
    file_info_impl info;
    ASSERT_TRUE(tag_processor::read_id3v2_trailing(open(tamberlyne_io::open_mode_read), info, g_abort_dummy));
    EXPECT_STREQ(info.meta_value_by_name("title"), "From ID3");
    EXPECT_EQ(info.find_meta_field("artist"), field_not_found);
    EXPECT_FLOAT_EQ(info.load_replaygain().track_gain, -3.0f);
    EXPECT_FLOAT_EQ(info.load_replaygain().album_gain, -5.0f);
    EXPECT_STREQ(info.info_value_at(info.find_info_field("tagtype")), "id3v2|apev2");
}

TEST_F(Tags, EmptyId3v2TagGivesTheApeMetadata) {
    // An ID3v2.4 header whose ten bytes of body are all padding.
    strip_tags(std::string("ID3\x04\x00\x00\x00\x00\x00\x0A", 10) + std::string(10, '\0'));
    // This tag lands behind the audio, leaving the empty one in front as the first that a reader
    // meets.
    mutagen_edit({"ape:Title=From APE"});
    file_info_impl info;
    ASSERT_TRUE(tag_processor::read_id3v2_trailing(open(tamberlyne_io::open_mode_read), info, g_abort_dummy));
    EXPECT_STREQ(info.meta_value_by_name("title"), "From APE");
}

TEST_F(Tags, NoTagsAnswerFalseAndLeaveTheInfo) {
    strip_tags();
    file_info_impl info;
    // A value set beforehand shows whether a read that finds nothing clears or changes the
    // caller's info.
    info.replace_meta_field("title", "kept");
    EXPECT_FALSE(
        tag_processor::read_id3v2_trailing(open(tamberlyne_io::open_mode_read), info, g_abort_dummy));
    EXPECT_STREQ(info.meta_value_by_name("title"), "kept");
    EXPECT_EQ(info.count_meta_fields(), 1u);
    // Not even a "tagtype" field may appear when there was no tag.
    EXPECT_EQ(info.count_info_fields(), 0u);
}

// Both rounds read the same bytes, and only the remote flag differs. The local round is the
// control: it finds the album gain in the APEv2 tag, so its absence in the remote round comes from
// not reading the end.
TEST_F(Tags, RemoteFileWithAUsefulId3v2TagIsNotReadAtItsEnd) {
    mutagen_edit({"id3:TIT2=From ID3", "ape:Title=From APE", "ape:REPLAYGAIN_ALBUM_GAIN=-5.00 dB"});
    const std::string bytes = read_bytes(mp3());
    for (bool remote : {true, false}) {
        auto f = make_memory_file(bytes, false, remote);
        file_info_impl info;
        ASSERT_TRUE(tag_processor::read_id3v2_trailing(f.get_ptr(), info, g_abort_dummy));
        EXPECT_STREQ(info.meta_value_by_name("title"), "From ID3");
        if (remote) {
            // Reading the last 128 bytes, where an ID3v1 tag would sit, already breaks this limit.
            EXPECT_LT(f->highest_read, bytes.size() - 128) << "read near the end";
            EXPECT_FALSE(info.load_replaygain().is_album_gain_set());
            EXPECT_STREQ(info.info_value_at(info.find_info_field("tagtype")), "id3v2");
        } else {
            EXPECT_FLOAT_EQ(info.load_replaygain().album_gain, -5.0f);
        }
    }
}

TEST_F(Tags, RemoveId3v2MovesTheAudioToTheFront) {
    mutagen_edit({"id3:TIT2=x"});
    tag_write_callback_dummy callback;
    // Taken before the removal, which changes the file in place; the return value must be the
    // number of bytes that went.
    const auto before = read_bytes(mp3()).size();
    const auto removed = tag_processor::remove_id3v2(callback, open(), g_abort_dummy);
    EXPECT_EQ(before - removed, frames.size());
    EXPECT_TRUE(read_bytes(mp3()) == frames);
    // Nothing left to remove: untouched.
    EXPECT_EQ(tag_processor::remove_id3v2(callback, open(), g_abort_dummy), 0u);
    // The second argument makes a stream that cannot seek, and removal must refuse it with an
    // exception.
    auto stream = make_memory_file(frames, true);
    EXPECT_THROW(tag_processor::remove_id3v2(callback, stream.get_ptr(), g_abort_dummy),
                 tamberlyne_io::exception_io_object_not_seekable);
}

} // namespace
