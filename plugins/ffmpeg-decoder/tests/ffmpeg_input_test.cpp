// The external decoder through the player's input manager, with the PCM input
// and the tag processors of the standard input component registered: files
// made by sox and ffmpeg, probed by the real ffprobe and decoded by the real
// ffmpeg.
#include "plugins/ffmpeg-decoder/ffmpeg_input.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "player/filesystems/net/http_filesystem.h"
#include "player/playback/tests/support/input_manager_fixture.h"
#include "plugins/ffmpeg-decoder/decode_process.h"
#include "plugins/ffmpeg-decoder/decoder_presets.h"
#include "plugins/input-std/pcm_file_input.h"
#include "plugins/input-std/tag_processors.h"
#include "sdk/filesystem/archive/zip_archive.h"
#include "sdk/input/info_filter.h"
#include "sdk/playback/audio_chunk.h"
#include "sdk/playback/stream_choice.h"

using namespace playback_test;
using ffmpeg_decoder::decoderDesc_t;

namespace {

// Shorthand for the flag that switches a preset on; presets needing more flags combine them with
// this one.
constexpr uint16_t on = decoderDesc_t::enabled;

// The order matters to two tests: one takes entry 0, the FLAC preset, and another changes entry 3,
// the APE preset, by index. The extensions WFD and NOCH are test names that select a flag, so
// ordinary FLAC or Matroska content is renamed to them. The third field names the tag formats to
// write; where it is empty, FLAC and Opus files can still be updated, while Matroska refuses a tag
// writer.
std::vector<decoderDesc_t> testPresets() {
    return {
        {"*.FLAC", "FLAC", "", "", on},
        {"*.MP3", "MP3", "ID3v2+ID3v1", "", on},
        {"*.MKA", "Matroska", "", "", on},
        {"*.APE", "Monkey's Audio", "", "", on},
        {"*.WFD", "Whole", "", "", on | decoderDesc_t::ffmpegWholeFileDecode},
        {"*.NOCH", "No chapters", "", "", on | decoderDesc_t::ffmpegNoChapters},
        {"*.OPUS", "Opus", "", "", on},
        {"*.OGG;*.OGA", "Ogg Vorbis", "", "", on},
    };
}

// Base of the tests that need a decoder. Its helpers produce media with outside programs, open it
// through the input manager and collect the decoded samples as interleaved floats, so a result can
// be compared directly with what sox or ffmpeg gives for the same file.
class FfmpegInput : public InputManagerFixture {
protected:
    void SetUp() override {
        // The PCM input is registered beside the external decoder, so opening a file is a real
        // selection between inputs and not a direct call to one of them.
        add(service_ptr_t<input_entry>(new service_impl_t<input_std::pcm_file_input>()));
        add(service_ptr_t<input_entry>(new service_impl_t<ffmpeg_decoder::ffmpeg_input_entry>()));
        core().add<tag_processor_id3v2>(new service_impl_t<input_std::tag_processor_id3v2_impl>());
        core().add<tag_processor_trailing>(new service_impl_t<input_std::tag_processor_trailing_impl>());
        core().add<tag_processor_flac>(new service_impl_t<input_std::tag_processor_flac_impl>());
        ::setenv("XDG_CACHE_HOME", (env.folder + "/cache").c_str(), 1);
        // Tests may install their own preset list, so the standard one is put back before each
        // test.
        ffmpeg_decoder::decodersSet(testPresets());
        // Media files get a folder of their own. Scratch files such as raw samples, chapter texts
        // and the cache go next to it, so a listing of this folder shows stray files left beside
        // the sources.
        media = env.folder + "/media";
        std::filesystem::create_directory(media);
    }

    // The output path is added as the last argument, where ffmpeg and metadata-free sox calls
    // expect it. A failing program is reported without ending the test, and the path is returned
    // all the same.
    std::string make(const std::string& name, std::vector<std::string> args) {
        const std::string path = media + "/" + name;
        args.push_back(path);
        EXPECT_EQ(run_program(args), 0) << name;
        return path;
    }
    // The explicit type "-t flac" stands directly before the output path, so sox writes FLAC
    // whatever the name looks like. The result is 16-bit stereo.
    std::string sine(const std::string& name, int seconds, int rate = 44100) {
        return make(name, {"sox", "-n", "-r", std::to_string(rate), "-c", "2", "-b", "16", "-t", "flac"},
                    seconds);
    }
    // This overload is for sox, which wants its effects after the output file. With 3 seconds the
    // command ends in "<path> synth 3 sine 1000". Unless the arguments name a type, the extension
    // of the name decides the format.
    std::string make(const std::string& name, std::vector<std::string> args, int seconds) {
        const std::string path = media + "/" + name;
        args.push_back(path);
        args.insert(args.end(), {"synth", std::to_string(seconds), "sine", "1000"});
        EXPECT_EQ(run_program(args), 0) << name;
        return path;
    }

    // Floats written by a program to standard output (through a file).
    std::vector<float> floats(std::vector<std::string> args) {
        const std::string raw = env.folder + "/raw.f32";
        args.push_back(raw);
        EXPECT_EQ(run_program(args), 0);
        const std::string bytes = file_content(raw);
        // Whole division drops an incomplete last sample, and the copy below then takes exactly
        // the bytes that fit.
        std::vector<float> out(bytes.size() / 4);
        // The bytes are taken over as they are, so the file must hold floats in the byte order of
        // the machine.
        std::memcpy(out.data(), bytes.data(), out.size() * 4);
        // The same name serves each call; removing the file keeps a later failing program from
        // being judged by old samples.
        std::filesystem::remove(raw);
        return out;
    }

    // Opening already probes the file, so for unusable input the exception leaves from here,
    // before any initialize. Tests that expect a refusal wrap just this call.
    service_ptr_t<input_decoder> decoder(const std::string& path) {
        service_ptr_t<input_decoder> out;
        service_query_forced(out, open(input_decoder::class_guid, path));
        return out;
    }

    // Starts at the decoder's present position, not at the beginning, and runs until no chunk is
    // left. The decoder can still be used afterwards: tests seek or initialize it again and call
    // this once more.
    std::vector<float> decodeRest(input_decoder& d) {
        std::vector<float> out;
        audio_chunk_impl chunk;
        while (d.run(chunk, abort))
            for (std::size_t i = 0; i < chunk.get_sample_count() * chunk.get_channels(); ++i)
                out.push_back(static_cast<float>(chunk.get_data()[i]));
        return out;
    }

    // Opens a new decoder for the call and drops it on return, so nothing carries over from one
    // call to the next. Subsong 0 fits files that have no list of chapters.
    std::vector<float> decodeAll(const std::string& path, uint32_t subsong = 0, uint32_t flags = 0) {
        auto d = decoder(path);
        d->initialize(subsong, flags, abort);
        return decodeRest(*d);
    }

    // Launches are counted from the console, where each start of ffmpeg leaves a line with this
    // prefix. Starts of ffprobe have another prefix and do not count, so the number tells whether
    // a seek or a subsong change restarted the decoding.
    unsigned launches() const {
        return static_cast<unsigned>(
            std::count_if(env.console_lines.begin(), env.console_lines.end(),
                          [](auto& l) { return l.rfind("Launching ffmpeg:", 0) == 0; }));
    }

    // A missing field gives a readable marker that differs from the values the tests expect, so a
    // comparison fails with a clear message and no null string is touched.
    std::string infoField(const file_info& i, const char* name) {
        const std::size_t at = i.find_info_field(name);
        return at == field_not_found ? "<none>" : i.info_value_at(at);
    }

    // A directory is listed in no fixed order, so the names are sorted to make two listings
    // comparable.
    std::vector<std::string> folderNames() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(media))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // A Matroska file of 30 s of sine with chapters at the given bounds.
    std::string chaptered(const std::string& name, const std::vector<std::pair<int, int>>& bounds) {
        // Despite the variable's name this is a FLAC file; it is only the source for the Matroska
        // file and is removed below.
        const std::string wav = sine("src.flac", 30);
        std::string meta = ";FFMETADATA1\ntitle=Whole\n";
        int n = 0;
        // With a time base of 1/1000 the bounds are written in milliseconds: the pair {7, 19} as
        // second entry gives START=7000, END=19000 and the title "Part 2".
        for (const auto& [a, b] : bounds)
            meta += "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" + std::to_string(a * 1000) +
                    "\nEND=" + std::to_string(b * 1000) + "\ntitle=Part " + std::to_string(++n) + "\n";
        const std::string metaPath = env.folder + "/chapters.txt";
        // The unnamed stream is closed at the end of this statement, so the text is completely on
        // disk before ffmpeg reads it.
        std::ofstream(metaPath) << meta;
        // Input 0 gives the sound and input 1, the text file, gives both the metadata and the
        // chapters.
        const std::string out = make(name, {"ffmpeg", "-v", "error", "-i", wav, "-i", metaPath,
                                            "-map_metadata", "1", "-map_chapters", "1", "-c:a", "flac"});
        std::filesystem::remove(wav);
        return out;
    }

    std::string media;
};

// got holds the frames of a chapter of the given length; want is what
// ffmpeg's own -ss/-to gives. Both start where ffmpeg's -ss lands; Matroska
// keeps times in milliseconds, so ffmpeg's -to may end a few frames off,
// while the decoder counts the chapter's length in samples.
void expectChapter(const std::vector<float>& got, const std::vector<float>& want, double seconds, int rate) {
    // A chapter of 12 s at 44100 Hz must have 529200 frames.
    const long long frames = std::llround(seconds * rate);
    // Dividing by two turns floats into frames, so the helper works for stereo data alone. One
    // frame of difference is allowed for rounding.
    EXPECT_LE(std::llabs(static_cast<long long>(got.size() / 2) - frames), 1);
    // One frame of shift at the start is rounding.
    std::size_t best = SIZE_MAX;
    // Offsets count floats, so 2 is one stereo frame. An odd offset would compare left with right
    // samples.
    for (std::size_t off : {0, 2})
        for (int dir : {1, -1}) {
            // The shift is tried on either side, because the decoder may start one frame earlier
            // or one frame later than the reference.
            const auto& a = dir > 0 ? got : want;
            const auto& b = dir > 0 ? want : got;
            // Just the overlap is compared. The inner minimum keeps the unsigned subtraction from
            // wrapping when the data is shorter than the shift: with 10 floats in a, 9 in b and a
            // shift of 2, n is 8.
            const std::size_t n = std::min(a.size() - std::min(a.size(), off), b.size());
            std::size_t bad = 0;
            // The tolerance lies far below one step of 16-bit audio, about 3e-5, so a sample that
            // is really different still counts.
            for (std::size_t i = 0; i < n; ++i)
                if (std::fabs(a[i + off] - b[i]) > 1e-6f) ++bad;
            best = std::min(best, bad);
        }
    // Zero means that at least one of the alignments matched in all compared samples; the others
    // may be wrong throughout.
    EXPECT_EQ(best, 0u);
}

// Follows one plain file through the whole chain: selection by the manager, info from the probe,
// bit-exact samples and the command line.
TEST_F(FfmpegInput, FlacDecodesToExactlySoxsSamples) {
    const std::string flac = make("s.flac", {"sox", "-n", "-r", "44100", "-c", "2", "-b", "16"}, 3);
    // The reference is read back from the finished FLAC file and not synthesized again, so both
    // sides decode the same stored samples.
    const std::vector<float> want = floats({"sox", flac, "-t", "f32"});
    GUID winner = zcl::guid_null;
    service_ptr_t<input_decoder> d;
    // The last argument receives the GUID of the input that took the file, which proves that the
    // external decoder answered.
    service_query_forced(d, open(input_decoder::class_guid, flac, nullptr, &winner));
    EXPECT_EQ(winner, ffmpeg_decoder::ffmpeg_input_entry::guid);
    file_info_impl info;
    d->get_info(0, info, abort);
    EXPECT_EQ(infoField(info, "codec"), "FLAC");
    EXPECT_EQ(infoField(info, "samplerate"), "44100");
    EXPECT_NEAR(info.get_duration(), 3.0, 0.001);
    d->initialize(0, input_flag_playback, abort);
    EXPECT_EQ(decodeRest(*d), want);
    // Opening and reading the info must not start ffmpeg; the single launch belongs to the
    // decoding.
    EXPECT_EQ(launches(), 1u);
    const auto line = std::find_if(env.console_lines.begin(), env.console_lines.end(),
                                   [](auto& l) { return l.rfind("Launching ffmpeg:\n", 0) == 0; });
    ASSERT_NE(line, env.console_lines.end());
    // The "file:" prefix makes ffmpeg take the rest as a file name even if it contains a colon.
    // The output is Wave64 with 32-bit float samples, and the final dash sends it to standard
    // output, from where the decoder reads it.
    EXPECT_NE(line->find("ffmpeg -i file:" + flac + " -map 0:0 -f w64 -acodec pcm_f32le -"),
              std::string::npos)
        << *line;
}

TEST_F(FfmpegInput, FlacInsideAZipArchivePlaysFromALocalCopy) {
    // The standard input component's "zip" archive service.
    core().add(service_ptr_t<tamberlyne_io::filesystem>(new service_impl_t<tamberlyne_io::zip_archive>()));
    // The reference is taken from the loose file, so equality shows that the way through the
    // archive changed no sample.
    const std::string flac = make("song.flac", {"sox", "-n", "-r", "44100", "-c", "2", "-b", "16"}, 2);
    const std::vector<float> want = floats({"sox", flac, "-t", "f32"});
    // A second member, stored first, means that the right one has to be found by its name.
    std::ofstream(media + "/readme.txt") << "liner notes";
    // The option -j stores names without folders, so the member is plain "song.flac".
    ASSERT_EQ(run_program({"zip", "-q", "-j", media + "/album.zip", media + "/readme.txt", flac}), 0);
    const std::string archive = "file://" + media + "/album.zip";
    const std::string member = "unpack://zip|" + std::to_string(archive.size()) + "|" + archive + "|song.flac";

    EXPECT_EQ(decodeAll(member), want);
    const auto line = std::find_if(env.console_lines.begin(), env.console_lines.end(),
                                   [](auto& l) { return l.rfind("Launching ffmpeg:\n", 0) == 0; });
    ASSERT_NE(line, env.console_lines.end());
    const std::string cache = env.folder + "/cache/tamberlyne/tam_input_ffmpeg-cache/";
    // ffmpeg cannot open an address of the player's archive file system, so its command must name
    // a file in the cache folder.
    EXPECT_NE(line->find(cache), std::string::npos) << *line;
    EXPECT_NE(line->find(".flac"), std::string::npos) << *line;
}

TEST_F(FfmpegInput, AFlacInsideADamagedZipArchiveDoesNotPlay) {
    core().add(service_ptr_t<tamberlyne_io::filesystem>(new service_impl_t<tamberlyne_io::zip_archive>()));
    const std::string flac = make("song.flac", {"sox", "-n", "-r", "44100", "-c", "2", "-b", "16"}, 2);
    // Stored (read in place) and deflated (copied out) members.
    for (const char* level : {"-0", "-9"}) {
        // Each level has an archive of its own, since zip would otherwise update the one from the
        // pass before.
        const std::string zip = media + "/album" + level + ".zip";
        ASSERT_EQ(run_program({"zip", "-q", "-j", level, zip, flac}), 0);
        std::string bytes = file_content(zip);
        // The only entry's data begins after its local header, name and extra field.
        const std::size_t data = 30 + static_cast<uint8_t>(bytes[26]) + static_cast<uint8_t>(bytes[28]);
        // One flipped bit halfway through the rest of the file falls into the member's data, as
        // the directory at the end is tiny in comparison. The headers stay valid, so the damage
        // shows only when the content is unpacked or its checksum is compared.
        bytes[data + (bytes.size() - data) / 2] ^= 0x20;
        std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;
        const std::string archive = "file://" + zip;
        const std::string member = "unpack://zip|" + std::to_string(archive.size()) + "|" + archive + "|song.flac";
        // The damage must be found while opening. A stored FLAC with one wrong bit might otherwise
        // still be recognized and partly played.
        EXPECT_THROW(decoder(member), tamberlyne_io::exception_io_data) << level;
    }
    // Neither archive got as far as a launch.
    EXPECT_EQ(launches(), 0u);
}

TEST_F(FfmpegInput, WholeFileModeDecodesFromTheCacheFolderAndLeavesNothing) {
    // sox chooses the format by the name, so the file is written as .flac first and renamed
    // afterwards to meet the whole-file preset.
    const std::string src = make("w.flac", {"sox", "-n", "-r", "22050", "-c", "1", "-b", "16"}, 2);
    const std::string path = media + "/w.wfd";
    std::filesystem::rename(src, path);
    const std::vector<float> want = floats({"ffmpeg", "-v", "error", "-i", path, "-f", "f32le", "-y"});
    auto d = decoder(path);
    d->initialize(0, 0, abort);
    // Here the decoder reads a finished file instead of a pipe, and can seek freely.
    EXPECT_TRUE(d->can_seek());
    EXPECT_EQ(decodeRest(*d), want);
    // The decoder stands at the end now, so this goes backwards, which a pipe could not do without
    // starting ffmpeg again.
    d->seek(1.0, abort);
    const std::vector<float> tail = decodeRest(*d);
    // The file is mono at 22050 Hz, so one second is 22050 floats.
    EXPECT_EQ(tail, std::vector<float>(want.begin() + 22050, want.end()));
    // Decoding to the end, seeking back and decoding again all use the output of the one run.
    EXPECT_EQ(launches(), 1u);
    const auto line = std::find_if(env.console_lines.begin(), env.console_lines.end(),
                                   [](auto& l) { return l.rfind("Launching ffmpeg:\n", 0) == 0; });
    ASSERT_NE(line, env.console_lines.end());
    const std::string cache = env.folder + "/cache/tamberlyne/tam_input_ffmpeg-cache/";
    // The blank before the folder shows that the path starts an argument of its own.
    EXPECT_NE(line->find(" " + cache), std::string::npos) << *line;
    // The output file is the last argument, and its extension tells ffmpeg the container. That is
    // why the two checks below find neither a format nor a codec option.
    EXPECT_EQ(line->substr(line->size() - 4), ".W64") << *line;
    EXPECT_EQ(line->find("-f w64"), std::string::npos);
    EXPECT_EQ(line->find("pcm_f32le"), std::string::npos);
    // The temporary file belongs to the decoder, so the decoder must be gone before the cache
    // folder is checked.
    d.release();
    EXPECT_TRUE(std::filesystem::is_empty(env.folder + "/cache/tamberlyne/tam_input_ffmpeg-cache"));
}

TEST_F(FfmpegInput, ChaptersAreSubsongs) {
    // The chapters adjoin each other without gaps, and the middle one starts and ends inside the
    // file, which makes subsong 2 the demanding case.
    const std::string mka = chaptered("x.mka", {{0, 7}, {7, 19}, {19, 30}});
    service_ptr_t<input_info_reader> reader;
    service_query_forced(reader, open(input_info_reader::class_guid, mka));
    // Chapters are numbered from 1 and the file as a whole is not offered as another subsong.
    ASSERT_EQ(reader->get_subsong_count(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(reader->get_subsong(i), i + 1);
    file_info_impl info;
    reader->get_info(2, info, abort);
    // The duration is that of the chapter, 19 - 7 = 12 s. Its own title becomes the title, and the
    // title of the file moves to the album.
    EXPECT_NEAR(info.get_duration(), 12.0, 0.001);
    EXPECT_STREQ(info.meta_value_by_name("title"), "Part 2");
    EXPECT_STREQ(info.meta_value_by_name("album"), "Whole");
    EXPECT_THROW(reader->get_info(4, info, abort), tamberlyne_io::exception_io_bad_subsong_index);

    // The -ss and -to options stand after the input, so ffmpeg decodes from the start and drops
    // samples up to the wanted time.
    const std::vector<float> want =
        floats({"ffmpeg", "-v", "error", "-i", mka, "-ss", "7", "-to", "19", "-f", "f32le", "-y"});
    expectChapter(decodeAll(mka, 2), want, 12, 44100);

    // The same decoder, first for subsong 3, then for subsong 1.
    auto d = decoder(mka);
    // Starting with the last chapter forces the second initialize to go backwards. One chunk is
    // read first, so that decoding has really begun and leftovers of chapter 3 would show up in
    // chapter 1.
    d->initialize(3, 0, abort);
    audio_chunk_impl chunk;
    ASSERT_TRUE(d->run(chunk, abort));
    d->initialize(1, 0, abort);
    expectChapter(decodeRest(*d),
                  floats({"ffmpeg", "-v", "error", "-i", mka, "-to", "7", "-f", "f32le", "-y"}), 7, 44100);

    // From early in subsong 1 to subsong 2 the running ffmpeg is kept and
    // skips ahead; subsong 2 still has its own start and length.
    d->initialize(1, 0, abort);
    ASSERT_TRUE(d->run(chunk, abort));
    // The count covers all console lines, so a new probe would be noticed as well as a new ffmpeg.
    const std::size_t before = env.console_lines.size();
    d->initialize(2, 0, abort);
    EXPECT_EQ(env.console_lines.size(), before) << "no restart";
    // No start time was given to the running ffmpeg, so the reference is cut out of a full decode:
    // floats 617400 to 1675800 for seconds 7 to 19 in stereo at 44100 Hz.
    const std::vector<float> all = floats({"ffmpeg", "-v", "error", "-i", mka, "-f", "f32le", "-y"});
    expectChapter(decodeRest(*d),
                  std::vector<float>(all.begin() + 7 * 44100 * 2, all.begin() + 19 * 44100 * 2), 12, 44100);

    // A seek beyond the chapter's end lands on it: nothing more comes.
    d->initialize(2, 0, abort);
    // Seek times count from the start of the subsong. The chapter lasts 12 s, so 30 is past its
    // end, and the decoder must not run on into chapter 3.
    d->seek(30, abort);
    EXPECT_FALSE(d->run(chunk, abort));
}

TEST_F(FfmpegInput, OneChapterAtTheStartOrNoChaptersGiveSubsongZero) {
    // A single chapter from the very start divides nothing, so the file keeps the plain subsong 0,
    // but it is shown with the chapter's title and not with "Whole".
    const std::string one = chaptered("one.mka", {{0, 30}});
    service_ptr_t<input_info_reader> reader;
    service_query_forced(reader, open(input_info_reader::class_guid, one));
    ASSERT_EQ(reader->get_subsong_count(), 1u);
    EXPECT_EQ(reader->get_subsong(0), 0u);
    file_info_impl info;
    reader->get_info(0, info, abort);
    EXPECT_STREQ(info.meta_value_by_name("title"), "Part 1");

    const std::string three = chaptered("three.mka", {{0, 7}, {7, 19}, {19, 30}});
    const std::string noch = media + "/three.noch";
    // The same three chapters under the other extension: the preset's flag alone makes them
    // disappear, and the duration is the full 30 s again.
    std::filesystem::rename(three, noch);
    service_query_forced(reader, open(input_info_reader::class_guid, noch));
    ASSERT_EQ(reader->get_subsong_count(), 1u);
    EXPECT_EQ(reader->get_subsong(0), 0u);
    reader->get_info(0, info, abort);
    EXPECT_NEAR(info.get_duration(), 30.0, 0.01);
}

// The two streams differ in their number of channels, so that number tells which of them was
// chosen. With neither marked as default the one with more channels plays; a default mark on the
// mono stream outweighs that.
TEST_F(FfmpegInput, TwoAudioStreamsPlayTheDefaultOne) {
    const std::string mono = make("m.flac", {"sox", "-n", "-r", "44100", "-c", "1", "-b", "16"}, 1);
    const std::string stereo = make("st.flac", {"sox", "-n", "-r", "44100", "-c", "2", "-b", "16"}, 1);
    const struct {
        const char* name;
        std::vector<std::string> disposition;
        std::size_t channels;
    } cases[] = {
        {"most.mka", {}, 2},
        {"marked.mka", {"-disposition:a:0", "default", "-disposition:a:1", "0"}, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"ffmpeg", "-v", "error", "-i", mono,   "-i",  stereo,
                                      "-map",   "0",  "-map",  "1",  "-c:a", "flac"};
        args.insert(args.end(), c.disposition.begin(), c.disposition.end());
        // The marks are cleared explicitly, since ffmpeg may mark a stream as default on its own
        // when nothing is said about it.
        if (c.disposition.empty())
            args.insert(args.end(), {"-disposition:a:0", "0", "-disposition:a:1", "0"});
        const std::string path = make(c.name, args);
        auto d = decoder(path);
        file_info_impl info;
        d->get_info(0, info, abort);
        EXPECT_EQ(infoField(info, "stream_count"), "2") << c.name;
        EXPECT_EQ(infoField(info, "channels"), std::to_string(c.channels)) << c.name;
        d->initialize(0, 0, abort);
        audio_chunk_impl chunk;
        ASSERT_TRUE(d->run(chunk, abort));
        // The info and the decoded sound must come from the same stream, so the channels are
        // checked in both.
        EXPECT_EQ(chunk.get_channels(), c.channels) << c.name;

        // The lister shares the GUID of the input, which ties a list of streams to the decoder
        // that plays them.
        service_impl_single_t<ffmpeg_decoder::ffmpeg_stream_list> lister;
        EXPECT_EQ(lister.get_guid(), ffmpeg_decoder::ffmpeg_input_entry::guid);
        auto streams = lister.open(nullptr, path.c_str(), abort);
        EXPECT_EQ(streams->stream_count(), 2u);
        // The list keeps the order in the file, so index 0 is the mono stream in both cases,
        // whichever one plays.
        streams->get_stream_info(0, info, abort);
        EXPECT_EQ(infoField(info, "channels"), "1");
        try {
            // Two streams have the indexes 0 and 1, so 2 is the first invalid one.
            streams->get_stream_info(2, info, abort);
            ADD_FAILURE();
        } catch (const tamberlyne_io::exception_io_data& e) {
            EXPECT_STREQ(e.what(), "No such stream");
        }
    }
}

TEST_F(FfmpegInput, SeeksSkipOrRestart) {
    // The low rate keeps a full minute small: 60 x 8000 x 2 = 960000 floats.
    const std::string flac = sine("long.flac", 60, 8000);
    const std::vector<float> all = floats({"ffmpeg", "-v", "error", "-i", flac, "-f", "f32le", "-y"});
    // Gives the reference from a time in seconds to the end. For 5 s it starts at float 80000,
    // that is 40000 frames of two channels.
    const auto from = [&](double t) {
        return std::vector<float>(all.begin() + std::ptrdiff_t(std::llround(t * 8000) * 2), all.end());
    };
    auto d = decoder(flac);
    d->initialize(0, 0, abort);
    audio_chunk_impl chunk;
    ASSERT_TRUE(d->run(chunk, abort));
    // The number is noted after the first chunk, so the launch that began the decoding is already
    // in it.
    const unsigned first = launches();
    d->seek(5, abort);
    EXPECT_EQ(launches(), first) << "5 s ahead drops samples";
    // Nothing was restarted, so the samples must be exactly equal, without the allowance of one
    // frame that a new start gets.
    EXPECT_EQ(decodeRest(*d), from(5));
    d->seek(2.5, abort);
    EXPECT_EQ(launches(), first + 1) << "back restarts";
    ASSERT_TRUE(d->run(chunk, abort));
    // From just after 2.5 s this is too far ahead to decode and throw away, so a new ffmpeg starts
    // near the target.
    d->seek(30, abort);
    EXPECT_EQ(launches(), first + 2) << "25 s ahead restarts";
    // After a restart the first frame depends on how ffmpeg rounds the start time, hence the
    // tolerant comparison over the remaining 30 s.
    expectChapter(decodeRest(*d), from(30), 30, 8000);

    d->initialize(0, 16, abort);
    // Counted after initialize, so that a launch made there is not taken for one made by the
    // seeks.
    const unsigned fast = launches();
    // Without the flag, such short steps forward would be covered by dropping samples.
    d->seek(1, abort);
    d->seek(2, abort);
    EXPECT_EQ(launches(), fast + 2) << "with flag 16 every seek restarts";
    EXPECT_FALSE(decodeRest(*d).empty());
}

TEST_F(FfmpegInput, BadFilesFailCleanlyAndWriteNothing) {
    const std::string text = env.write_file("media/x.flac", "this is not audio at all\n");
    const std::vector<std::string> before = folderNames();
    // The name fits a preset but the content is no audio: the probe turns it down while opening,
    // before ffmpeg is needed.
    EXPECT_THROW(decoder(text), tamberlyne_io::exception_io_data);
    EXPECT_EQ(launches(), 0u);
    EXPECT_EQ(folderNames(), before);

    const std::string whole = sine("cut.flac", 4);
    const std::string bytes = file_content(whole);
    // The header survives and still announces 4 s, while the second half of the data is gone.
    std::ofstream(whole, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2 + 7);
    const std::vector<std::string> names = folderNames();
    // Both outcomes are accepted: fewer samples than the 352800 announced, or an exception for bad
    // data. What must not happen is a full-length result or another kind of exception.
    try {
        const std::vector<float> got = decodeAll(whole);
        EXPECT_LT(got.size(), 4u * 44100 * 2);
    } catch (const tamberlyne_io::exception_io_data&) {
    }
    // The comparison is with the listing made after the file was cut, so it covers just what the
    // decoding might have left behind.
    EXPECT_EQ(folderNames(), names);
}

TEST_F(FfmpegInput, DecodingErrorsOfFfmpegEndTheStream) {
    const std::string mp3 =
        make("e.mp3", {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=3", "-c:a", "libmp3lame"});
    std::string bytes = file_content(mp3);
    // Frame headers with nothing valid behind them.
    for (std::size_t i = bytes.size() / 3; i < bytes.size() / 3 + 4000; ++i)
        bytes[i] = static_cast<char>(i % 2 ? 0xFF : 0xFB);
    // The length stays the same and the first third is intact, so damage begins in the middle of
    // an otherwise normal file.
    std::ofstream(mp3, std::ios::binary | std::ios::trunc) << bytes;
    // An error reported by ffmpeg has to reach the caller as an exception; a quiet early end would
    // look like a complete track.
    try {
        decodeAll(mp3);
        ADD_FAILURE();
    } catch (const tamberlyne_io::exception_io_data& e) {
        EXPECT_STREQ(e.what(), "Unsupported format or corrupted file");
    }
}

TEST_F(FfmpegInput, NamesThatLookLikeArgumentsPlayAndWriteNothingElse) {
    // The first name would add an option if arguments were pasted into one quoted string, the
    // second resembles an option, and in the third the part before the colon could pass for a
    // protocol.
    for (const char* name : {"a\" -y \"b.flac", "-i.flac", "x:y.flac"}) {
        const std::string path = sine(name, 1);
        // Listed after the source exists, so a later difference can come from the decoding alone.
        const std::vector<std::string> names = folderNames();
        EXPECT_EQ(decodeAll(path).size(), 44100u * 2) << name;
        EXPECT_EQ(folderNames(), names) << name;
    }
}

TEST_F(FfmpegInput, TagsInTheFormatsOfThePreset) {
    const std::string mp3 =
        make("t.mp3", {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=2", "-c:a", "libmp3lame"});
    service_ptr_t<input_info_writer> writer;
    service_query_forced(writer, open(input_info_writer::class_guid, mp3));
    file_info_impl tags;
    tags.replace_meta_field("title", "Written");
    tags.replace_meta_field("artist", "Someone");
    // The update prepares the new tags and the commit completes the writing, so the file is
    // examined after both.
    writer->update_info(0, tags, abort);
    writer->commit(abort);
    file_info_impl info;
    writer->get_info(0, info, abort);
    EXPECT_STREQ(info.meta_value_by_name("title"), "Written");
    const std::string bytes = file_content(mp3);
    // The preset asks for both formats: an ID3v2 tag starts the file with "ID3", and an ID3v1 tag
    // fills the last 128 bytes, beginning with "TAG".
    EXPECT_EQ(bytes.substr(0, 3), "ID3");
    EXPECT_EQ(bytes.substr(bytes.size() - 128, 3), "TAG");
    // An ordinary file has subsong 0 only, and tags for another one are refused.
    EXPECT_THROW(writer->update_info(1, tags, abort), exception_tagging_unsupported);

    const std::string mka =
        make("notags.mka", {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=1", "-c:a", "flac"});
    try {
        // The preset of this format names no tag format, so the refusal comes on opening for
        // writing, before any tags are handed over.
        open(input_info_writer::class_guid, mka);
        ADD_FAILURE();
    } catch (const exception_tagging_unsupported& e) {
        EXPECT_STREQ(e.what(), "Tagging of this file format is not supported");
    }
}

// Runs a program with its standard output sent to a file; answers that output.
std::string outputOf(const std::string& folder, const std::vector<std::string>& args) {
    const std::string out = folder + "/out.txt";
    std::string line;
    // Each argument is put in single quotes for the shell, which keeps blanks and bars intact; an
    // argument must not contain a single quote itself. The command looks like 'metaflac'
    // '--show-md5sum' '/t/a.flac' > '/t/out.txt'.
    for (const std::string& a : args) line += "'" + a + "' ";
    EXPECT_EQ(run_program({"sh", "-c", line + "> '" + out + "'"}), 0) << line;
    const std::string text = file_content(out);
    std::filesystem::remove(out);
    return text;
}

// Makes lists of tags comparable regardless of their order in the file. Text after the last line
// break is dropped: "b", "a" and an unfinished "c" give "a", "b". Empty text gives no lines.
std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        lines.push_back(text.substr(from, nl - from));
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST_F(FfmpegInput, FlacTagsRewriteTheCommentBlockOnly) {
    const std::string flac = sine("tagged.flac", 2);
    const std::string cover = make("cover.png", {"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                                 "color=c=red:s=16x16", "-frames:v", "1"});
    // The file starts with tags that will be replaced, one that has no successor, and a picture.
    // In the picture argument 3 means front cover, and the empty parts are left for metaflac to
    // fill in.
    ASSERT_EQ(run_program({"metaflac", "--set-tag=TITLE=Old", "--set-tag=ARTIST=Old",
                           "--set-tag=COMMENT=goes away", "--import-picture-from=3||||" + cover, flac}),
              0);
    // This sum is stored in the stream's header and describes the unencoded audio, so it must
    // survive a change of tags.
    const std::string md5 = outputOf(env.folder, {"metaflac", "--show-md5sum", flac});
    const auto pcm = [&] { return floats({"ffmpeg", "-v", "error", "-i", flac, "-f", "f32le", "-y"}); };
    const std::vector<float> samples = pcm();

    service_ptr_t<input_info_writer> writer;
    service_query_forced(writer, open(input_info_writer::class_guid, flac));
    file_info_impl tags;
    tags.replace_meta_field("title", "New title");
    tags.replace_meta_field("artist", "First");
    // Appending needs the index of a field that exists already, so the first artist is set before
    // this.
    tags.append_meta_value(tags.find_meta_field("artist"), "Second");
    tags.replace_meta_field("album artist", "Both");
    tags.replace_meta_field("tracknumber", "3");
    tags.replace_meta_field("totaltracks", "12");
    // Checks a name with a blank in it and a value beyond ASCII.
    tags.replace_meta_field("title sort", "Ünïcode");
    replaygain_record rg;
    rg.track_gain = -6.2f;
    rg.track_peak = 0.9f;
    rg.album_gain = -7.05f;
    rg.album_peak = 0.95f;
    tags.store_replaygain(rg);
    writer->update_info(0, tags, abort);
    writer->commit(abort);

    // The update replaces the whole set, so COMMENT is gone. "album artist" is stored under its
    // usual FLAC name without the blank, while "title sort" keeps its blank. Two artists become
    // two entries, gains get two decimals and peaks six. In the sorted list "TITLE SORT" precedes
    // "TITLE=" because a blank sorts before the equals sign.
    EXPECT_EQ(sortedLines(outputOf(env.folder, {"metaflac", "--export-tags-to=-", flac})),
              (std::vector<std::string>{"ALBUMARTIST=Both", "ARTIST=First", "ARTIST=Second",
                                        "REPLAYGAIN_ALBUM_GAIN=-7.05 dB", "REPLAYGAIN_ALBUM_PEAK=0.950000",
                                        "REPLAYGAIN_TRACK_GAIN=-6.20 dB", "REPLAYGAIN_TRACK_PEAK=0.900000",
                                        "TITLE SORT=Ünïcode", "TITLE=New title", "TOTALTRACKS=12",
                                        "TRACKNUMBER=3"}));
    const std::string picture = env.folder + "/picture.png";
    ASSERT_EQ(run_program({"metaflac", "--export-picture-to=" + picture, flac}), 0);
    // The picture is compared byte for byte, since it lives in another metadata block that the
    // update must leave alone.
    EXPECT_EQ(file_content(picture), file_content(cover));
    EXPECT_EQ(outputOf(env.folder, {"metaflac", "--show-md5sum", flac}), md5);
    EXPECT_EQ(pcm(), samples);
    // flac's own test decodes the file and compares it with the stored sum, which would reveal a
    // damaged block structure.
    ASSERT_EQ(run_program({"flac", "-s", "-t", flac}), 0);

    // The writer's own read answers the new tags.
    file_info_impl info;
    writer->get_info(0, info, abort);
    EXPECT_STREQ(info.meta_value_by_name("title"), "New title");
    EXPECT_STREQ(info.meta_value_by_name("album artist"), "Both");
    EXPECT_NEAR(info.load_replaygain().track_gain, -6.2f, 0.001f);
}

TEST_F(FfmpegInput, FlacTagRemovalKeepsPictures) {
    const std::string flac = sine("removed.flac", 1);
    const std::string cover = make("cover.png", {"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                                 "color=c=blue:s=8x8", "-frames:v", "1"});
    ASSERT_EQ(run_program({"metaflac", "--set-tag=TITLE=Old", "--set-tag=REPLAYGAIN_TRACK_GAIN=-1.00 dB",
                           "--import-picture-from=3||||" + cover, flac}),
              0);
    // Stripping tags belongs to the second version of the writer interface, so the opened service
    // is queried for that one.
    service_ptr_t<input_info_writer_v2> writer;
    service_query_forced(writer, open(input_info_writer::class_guid, flac));
    // No commit follows: the file itself must be changed when this call returns, as the next check
    // reads it with metaflac.
    writer->strip_tags(abort);
    // Removal takes the replay gain entry as well as the title.
    EXPECT_EQ(outputOf(env.folder, {"metaflac", "--export-tags-to=-", flac}), "");
    const std::string picture = env.folder + "/picture.png";
    ASSERT_EQ(run_program({"metaflac", "--export-picture-to=" + picture, flac}), 0);
    EXPECT_EQ(file_content(picture), file_content(cover));
}

TEST_F(FfmpegInput, FlacTagsOnAFileThatIsNotFlacFail) {
    // The forced "-f mp3" puts MP3 data under a name that promises FLAC; without it ffmpeg would
    // go by the extension.
    const std::string fake = make("fake.flac", {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=1",
                                                "-c:a", "libmp3lame", "-f", "mp3"});
    const std::string before = file_content(fake);
    // The refusal may come from opening, updating or committing, so all three stand inside the
    // block.
    try {
        service_ptr_t<input_info_writer> writer;
        service_query_forced(writer, open(input_info_writer::class_guid, fake));
        file_info_impl tags;
        tags.replace_meta_field("title", "x");
        writer->update_info(0, tags, abort);
        writer->commit(abort);
        ADD_FAILURE() << "written";
    } catch (const tamberlyne_io::exception_io_data&) {
    }
    // A refusal must come before the first byte is changed.
    EXPECT_EQ(file_content(fake), before);
}

TEST_F(FfmpegInput, OpusHeaderGainThroughTheInfoWriter) {
    const std::string opus =
        make("g.opus", {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=1", "-c:a", "libopus"});
    service_ptr_t<input_info_writer> writer;
    service_query_forced(writer, open(input_info_writer::class_guid, opus));
    file_info_impl info;
    writer->get_info(0, info, abort);
    EXPECT_EQ(infoField(info, "opus_header_gain"), "0");
    // This field is a request to the writer, while opus_header_gain reports what is stored. The
    // header holds the gain in steps of 1/256 dB: -6.20 x 256 is -1587.2, so the value read back
    // differs slightly from the one asked for.
    info.replace_info_field("opus_set_header_gain", "-6.20 dB");
    writer->update_info(0, info, abort);
    writer->commit(abort);
    file_info_impl after;
    writer->get_info(0, after, abort);
    // -6.20 dB is stored as -1587/256.
    EXPECT_EQ(infoField(after, "opus_header_gain"), "-6.1992188");
    // A file whose first stream is no Opus stream reports no header gain.
    const std::string flac = sine("h.flac", 1);
    service_ptr_t<input_info_reader> reader;
    service_query_forced(reader, open(input_info_reader::class_guid, flac));
    file_info_impl other;
    reader->get_info(0, other, abort);
    EXPECT_EQ(other.find_info_field("opus_header_gain"), field_not_found);
}

// The Opus header job reads the stored values through the info writer: an
// Ogg file's comments are the stream's, and they reach the track's info as
// the tags of other formats do.
TEST_F(FfmpegInput, OggOpusCommentsAndReplayGainReachTheInfo) {
    // Opus works at 48000 Hz, so a source at that rate needs no resampling.
    const std::string source = sine("rg.flac", 1, 48000);
    const std::string opus =
        make("rg.opus", {"opusenc", "--quiet", "--comment", "REPLAYGAIN_TRACK_GAIN=-3.50 dB", "--comment",
                         "REPLAYGAIN_TRACK_PEAK=0.5", "--comment", "REPLAYGAIN_ALBUM_GAIN=+1.25 dB", "--title",
                         "Tone", source});
    service_ptr_t<input_info_writer> writer;
    service_query_forced(writer, open(input_info_writer::class_guid, opus));
    file_info_impl info;
    writer->get_info(0, info, abort);
    const replaygain_record rg = info.load_replaygain();
    EXPECT_NEAR(rg.track_gain, -3.5f, 0.001f);
    EXPECT_NEAR(rg.track_peak, 0.5f, 0.001f);
    EXPECT_NEAR(rg.album_gain, 1.25f, 0.001f);
    // The album peak was not given, and it must be reported as unset, not as a peak of zero.
    EXPECT_FALSE(replaygain_record::is_peak_set(rg.album_peak));
    const std::size_t title = info.find_meta_field("title");
    ASSERT_NE(title, field_not_found);
    EXPECT_STREQ(info.meta_value_at(title, 0), "Tone");
    EXPECT_EQ(info.find_meta_field("replaygain_track_gain"), field_not_found) << "the values are no plain tags";
    // The gains in the comments must not be confused with the gain in the Opus header, which stays
    // at zero.
    EXPECT_EQ(infoField(info, "opus_header_gain"), "0");

    // Also when ffmpeg wrote the comments, and for Vorbis in Ogg.
    const std::string vorbis = make("rg.ogg", {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=1", "-c:a",
                                               "libvorbis", "-metadata", "REPLAYGAIN_TRACK_GAIN=-7.00 dB"});
    service_ptr_t<input_info_writer> second;
    service_query_forced(second, open(input_info_writer::class_guid, vorbis));
    file_info_impl other;
    second->get_info(0, other, abort);
    EXPECT_NEAR(other.load_replaygain().track_gain, -7.0f, 0.001f);
}

TEST_F(FfmpegInput, CodecNameFromThePresetOrFromFfmpeg) {
    const std::string src = sine("c.flac", 1);
    const std::string ape = media + "/c.ape";
    // The content remains FLAC under the extension of another format, so the name shown tells
    // where it was taken from: the preset or the probe.
    std::filesystem::rename(src, ape);
    file_info_impl info;
    service_ptr_t<input_info_reader> reader;
    service_query_forced(reader, open(input_info_reader::class_guid, ape));
    reader->get_info(0, info, abort);
    EXPECT_EQ(infoField(info, "codec"), "Monkey's Audio");

    auto presets = testPresets();
    // Entry 3 is the APE preset. With this flag the name comes from what was found in the file.
    presets[3].flags |= decoderDesc_t::ffmpegCodecNames;
    ffmpeg_decoder::decodersSet(presets);
    // The file is opened again so that the changed presets are used.
    service_query_forced(reader, open(input_info_reader::class_guid, ape));
    reader->get_info(0, info, abort);
    EXPECT_EQ(infoField(info, "codec"), "FLAC");
}

TEST_F(FfmpegInput, MissingProgramsAndPipeSeeks) {
    const std::string flac = sine("p.flac", 1);
    const char* oldPath = std::getenv("PATH");
    // The value is copied because the pointer from getenv may become invalid once the variable is
    // changed below, where PATH is pointed at a folder without the programs.
    const std::string saved = oldPath ? oldPath : "";
    ::setenv("PATH", env.folder.c_str(), 1);
    try {
        decoder(flac);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Could not decode, program executable not found");
    }
    ::setenv("PATH", saved.c_str(), 1);

    auto error = std::make_shared<ffmpeg_decoder::errorRef_t>();
    // PATH has to be restored by now, because this call starts ffmpeg directly, without the input
    // manager around it.
    auto stream =
        ffmpeg_decoder::decodeFile(flac, testPresets()[0], ffmpeg_decoder::noStream, 0, false, error, abort);
    // The output arrives through a pipe, so even a seek to position 0 is refused.
    EXPECT_FALSE(stream->can_seek());
    EXPECT_THROW(stream->seek(0, abort), tamberlyne_io::exception_io_object_not_seekable);
    char buffer[16];
    EXPECT_EQ(stream->read(buffer, sizeof buffer, abort), sizeof buffer);
    // A Wave64 file begins with a GUID whose first bytes are "riff" in lower case, unlike the
    // capitals of an ordinary WAV file.
    EXPECT_EQ(std::string(buffer, 4), "riff");
}

} // namespace

// A store of stream choices that answers one index for one path.
class one_choice_store : public stream_choice_store {
public:
    one_choice_store(std::string path, int32_t index) : m_path(std::move(path)), m_index(index) {}
    // Notes who asked before answering, so a test can see that the store was consulted even when
    // the answer is -1, which stands for no stored choice.
    int32_t get_choice(const GUID& decoder, const char* path) override {
        asked.push_back(decoder);
        return m_path == path ? m_index : -1;
    }
    void set_choice(const GUID&, const char*, int32_t) override {}
    std::vector<GUID> asked;

private:
    std::string m_path;
    int32_t m_index;
};

TEST_F(FfmpegInput, TheStoredStreamChoicePlaysAndAnOutOfRangeOneFallsBack) {
    const std::string mono = make("m.flac", {"sox", "-n", "-r", "44100", "-c", "1", "-b", "16"}, 1);
    const std::string stereo = make("st.flac", {"sox", "-n", "-r", "44100", "-c", "2", "-b", "16"}, 1);
    // Stream 0 (mono) is the default.
    const std::string path = make("two.mka", {"ffmpeg", "-v", "error", "-i", mono, "-i", stereo, "-map", "0", "-map",
                                              "1", "-c:a", "flac", "-disposition:a:0", "default",
                                              "-disposition:a:1", "0"});
    // Stored index and expected channels: 1 is the stereo stream, 0 the mono one. Index 2 does not
    // exist and -1 is no choice, and both fall back to the default mono stream.
    const struct {
        int32_t stored;
        uint32_t channels;
    } cases[] = {{1, 2}, {0, 1}, {2, 1}, {-1, 1}};
    for (const auto& c : cases) {
        // The test keeps its own reference, so it can read the list of questions after the decoder
        // has used the store.
        service_ptr_t<one_choice_store> store = new service_impl_t<one_choice_store>(path, c.stored);
        // The store of the previous case must go first, or two stores would be registered and the
        // older one could answer.
        core().clear_class(stream_choice_store::class_guid);
        core().add<stream_choice_store>(store);
        auto d = decoder(path);
        file_info_impl info;
        d->get_info(0, info, abort);
        EXPECT_EQ(infoField(info, "channels"), std::to_string(c.channels)) << c.stored;
        d->initialize(0, 0, abort);
        audio_chunk_impl chunk;
        ASSERT_TRUE(d->run(chunk, abort));
        EXPECT_EQ(chunk.get_channels(), c.channels) << c.stored;
        ASSERT_FALSE(store->asked.empty());
        // The choice is looked up under the GUID of this decoder, which leaves room for other
        // decoders to keep their own choices for the same path.
        EXPECT_EQ(store->asked.front(), ffmpeg_decoder::ffmpeg_input_entry::guid);
    }
}

// A threaded HTTPS server over the media folder with the given certificate.
class mediaOverTls {
public:
    mediaOverTls(const std::string& folder, const std::string& media, const std::string& certificate,
                 const std::string& key)
        : m_server(folder, R"PY(
import functools, http.server, ssl, sys
media, certificate, key = sys.argv[1:4]
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=media)
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(certificate, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY",
                   {media, certificate, key}) {}
    std::string url(const std::string& name) const {
        return "https://127.0.0.1:" + std::to_string(m_server.port()) + "/" + name;
    }

private:
    // The server belongs to this object, so the object has to outlive the requests made to its
    // addresses.
    kvtest::scriptedServer m_server;
};

// Web addresses, opened by the player's own HTTP file system first.
class FfmpegOverNetwork : public FfmpegInput {
protected:
    void SetUp() override {
        // The base sets up the decoder, the presets and the media folder; web access is then added
        // as one more file system.
        FfmpegInput::SetUp();
        core().add<tamberlyne_io::filesystem>(new service_impl_t<tamberlyne_io::http_filesystem>());
    }
};

// Web addresses of the media folder: "/stream.live" an endless WAV stream,
// each connection's start and end printed with the number then open; other
// paths without an extension map to a file and the content type it is sent
// with, or to a redirect.
const char* const webMediaScript = R"PY(
import http.server, math, os, struct, sys, threading
media = sys.argv[1]
routes = {'/live': ('sine.mp3', 'audio/mpeg'), '/noextwav': ('sine.wav', 'audio/wav'),
          '/octetwav': ('sine.wav', 'application/octet-stream'),
          '/octetflac': ('tone.flac', 'application/octet-stream'),
          '/octetmp3': ('bare.mp3', 'application/octet-stream'),
          '/octetogg': ('sine.ogg', 'application/octet-stream'),
          '/stored/tone.flac': ('tone.flac', 'application/octet-stream'),
          '/sine440.mp3': ('sine.mp3', 'audio/mpeg')}
lock = threading.Lock()
active = 0
def report(change):
    global active
    with lock:
        active += change
        print('active %d' % active, flush=True)
class Media(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == '/stream.live':
            self.live()
        elif self.path in ('/redirmp3', '/redirflac'):
            self.send_response(302)
            self.send_header('Location', '/sine440.mp3' if self.path == '/redirmp3' else '/stored/tone.flac')
            self.send_header('Content-Length', '0')
            self.end_headers()
        else:
            name, kind = routes[self.path]
            data = open(os.path.join(media, name), 'rb').read()
            self.send_response(200)
            self.send_header('Content-Type', kind)
            self.send_header('Content-Length', str(len(data)))
            self.end_headers()
            self.wfile.write(data)
    def live(self):
        report(1)
        try:
            self.send_response(200)
            self.send_header('Content-Type', 'audio/wav')
            self.end_headers()
            rate = 44100
            self.wfile.write(b'RIFF' + struct.pack('<I', 0xFFFFFFFF) + b'WAVEfmt ' +
                             struct.pack('<IHHIIHH', 16, 1, 1, rate, rate * 2, 2, 16) +
                             b'data' + struct.pack('<I', 0xFFFFFFFF))
            second = b''.join(struct.pack('<h', int(8000 * math.sin(2 * math.pi * 440 * i / rate)))
                              for i in range(rate))
            while True:
                self.wfile.write(second)
        except OSError:
            pass
        finally:
            report(-1)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Media)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

TEST_F(FfmpegOverNetwork, ALiveStreamReadByTheProgramIsNotAlsoHeldOpenByThePlayer) {
    // An extension only this decoder claims.
    ffmpeg_decoder::decodersSet({{"*.LIVE", "Live", "", "", on}});
    kvtest::scriptedServer server(env.folder, webMediaScript, {media});
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/stream.live";
    auto d = decoder(url);
    d->initialize(0, 0, abort);
    audio_chunk_impl chunk;
    // Several chunks are read so that ffmpeg is well into the stream when the connections are
    // counted.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(d->run(chunk, abort));
    EXPECT_EQ(chunk.get_channels(), 1u);
    // ffprobe's connection has ended and ffmpeg's is the only one left.
    std::string last;
    // The server notices a closed connection when a write to it fails, so the count may lag. The
    // loop waits up to 100 x 50 ms, about 5 s.
    for (int i = 0; i < 100; ++i) {
        const std::string output = server.process().output();
        const std::size_t at = output.rfind("active ");
        // Takes the last report: "active 1", "active 0", "active 1" on three lines gives "active
        // 1". If its line break has not arrived yet, the text up to the end is used.
        last = at == std::string::npos ? "" : output.substr(at, output.find('\n', at) - at);
        if (last == "active 1") break;
        ::usleep(50000);
    }
    // A connection still held by the player would show here as 2.
    EXPECT_EQ(last, "active 1");
}

// ffprobe reads a web address itself, and waits for a live stream's first
// seconds each time.
TEST_F(FfmpegOverNetwork, AnAddressWhoseInfoWasJustReadIsProbedOnceForPlayback) {
    make("sine.mp3",
         {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac", "2"});
    kvtest::scriptedServer server(env.folder, webMediaScript, {media});
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/live";
    // Hides the fixture's counter of the same name in order to count ffprobe as well as ffmpeg.
    const auto launches = [&](const char* program) {
        return std::count_if(env.console_lines.begin(), env.console_lines.end(), [&](auto& l) {
            return l.rfind(std::string("Launching ") + program + ":", 0) == 0;
        });
    };
    {
        // The reader is released at the end of this block, so its probe result has to outlast it
        // to be of use to the decoder opened next.
        service_ptr_t<input_info_reader> reader;
        service_query_forced(reader, open(input_info_reader::class_guid, url));
        file_info_impl info;
        reader->get_info(0, info, abort);
        EXPECT_EQ(infoField(info, "channels"), "2");
    }
    auto d = decoder(url);
    file_info_impl info;
    d->get_info(0, info, abort);
    EXPECT_EQ(infoField(info, "channels"), "2");
    d->initialize(0, 0, abort);
    audio_chunk_impl chunk;
    ASSERT_TRUE(d->run(chunk, abort));
    EXPECT_EQ(chunk.get_channels(), 2u);
    // Reading the info, opening the decoder and reading the info again share one probe.
    EXPECT_EQ(launches("ffprobe"), 1);
    EXPECT_EQ(launches("ffmpeg"), 1);
    // The decoder is told the format ffprobe found, and does not probe the
    // stream's first seconds again.
    const auto line = std::find_if(env.console_lines.begin(), env.console_lines.end(),
                                   [](auto& l) { return l.rfind("Launching ffmpeg:\n", 0) == 0; });
    ASSERT_NE(line, env.console_lines.end());
    EXPECT_NE(line->find(" -f mp3 -i " + url), std::string::npos) << *line;
    // The probe served the open that followed it; the next one probes again.
    d.release();
    // A third open finds the kept result used up, so a changed stream behind the same address
    // would be noticed.
    service_ptr_t<input_info_reader> again;
    service_query_forced(again, open(input_info_reader::class_guid, url));
    EXPECT_EQ(launches("ffprobe"), 2);
}

TEST_F(FfmpegOverNetwork, AddressesWithoutAnExtensionPlayByTheirContentType) {
    make("sine.wav", {"sox", "-n", "-r", "44100", "-c", "1", "-b", "16"}, 1);
    make("sine.mp3",
         {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac", "2"});
    sine("tone.flac", 1);
    // No ID3 tag and no Xing frame: only the MPEG frames tell what it is.
    make("bare.mp3", {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac",
                      "1", "-id3v2_version", "0", "-write_xing", "0"});
    make("sine.ogg", {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac",
                      "2", "-c:a", "libvorbis"});
    kvtest::scriptedServer server(env.folder, webMediaScript, {media});
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    // By content type, by the final location after a redirect, and by the
    // first bytes where neither tells.
    const struct {
        const char* path;
        unsigned channels;
    } cases[] = {{"/live", 2},      {"/noextwav", 1},  {"/redirmp3", 2}, {"/octetwav", 1},
                 {"/redirflac", 2}, {"/octetflac", 2}, {"/octetmp3", 1}, {"/octetogg", 2}};
    for (const auto& c : cases) {
        auto d = decoder(base + c.path);
        d->initialize(0, 0, abort);
        audio_chunk_impl chunk;
        ASSERT_TRUE(d->run(chunk, abort)) << c.path;
        EXPECT_EQ(chunk.get_channels(), c.channels) << c.path;
        // The chunk that was read for its channels counts towards the length too.
        std::size_t frames = chunk.get_sample_count();
        while (d->run(chunk, abort))
            frames += chunk.get_sample_count();
        // One second, give or take the MP3 coder's padding.
        EXPECT_NEAR(static_cast<double>(frames), 44100.0, 2000.0) << c.path;
    }
}

TEST_F(FfmpegOverNetwork, StreamTitlesOfAStationBecomeTheTracksArtistAndTitle) {
    kvtest::tempFolder folder;
    kvtest::icecastServer station(folder.path(), "Test Radio");
    // The title is set before the decoder connects, so the first one announced is known.
    station.setTitle("First Artist - First Song");
    auto d = decoder(station.url("/live.mp3"));
    d->initialize(0, 0, abort);
    audio_chunk_impl chunk;
    file_info_impl info;
    // A negative start value makes it visible that the decoder really sets the offset.
    double offset = -1;
    // Reads audio until the decoder tells of a title that has the text.
    auto until_title = [&](const std::string& title) {
        for (int i = 0; i < 2000; ++i) {
            if (!d->run(chunk, abort)) return false;
            if (d->get_dynamic_info_track(info, offset)) {
                const char* now = info.meta_value_by_name("TITLE");
                if (now && title == now) return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(until_title("First Song")) << station.diagnostics();
    // The station sends a single text, which is split at the dash into artist and title.
    EXPECT_STREQ(info.meta_value_by_name("ARTIST"), "First Artist");
    EXPECT_EQ(offset, 0);
    // Told once: the same title is not news.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(d->run(chunk, abort));
        EXPECT_FALSE(d->get_dynamic_info_track(info, offset));
    }
    station.setTitle("Only A Title");
    ASSERT_TRUE(until_title("Only A Title")) << station.diagnostics();
    // The same info object is used throughout and still held the previous artist. A title without
    // a dash must remove it, or the new song would be shown under the old name.
    EXPECT_EQ(info.find_meta_field("ARTIST"), field_not_found);
}

// An Ogg station names each song in the comments of a new link; ffmpeg
// reads the station, and its copy of the stream brings each link's fields.
TEST_F(FfmpegOverNetwork, CommentsOfEachNewLinkOfAnOggStationBecomeTheTracksFields) {
    kvtest::tempFolder folder;
    kvtest::icecastServer station(folder.path(), "Test Radio", "/live.ogg");
    station.setArtistAndTitle("First Artist", "First Song");
    auto d = decoder(station.url("/live.ogg"));
    d->initialize(0, 0, abort);
    audio_chunk_impl chunk;
    file_info_impl info;
    // Set before the first title arrives, to show that the decoder changes the fields of the song
    // and leaves the others in place.
    info.replace_meta_field("ALBUM", "Kept from the playlist");
    double offset = -1;
    auto until_title = [&](const std::string& title) {
        for (int i = 0; i < 3000; ++i) {
            if (!d->run(chunk, abort)) return false;
            if (d->get_dynamic_info_track(info, offset)) {
                const char* now = info.meta_value_by_name("TITLE");
                if (now && title == now) return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(until_title("First Song")) << station.diagnostics();
    EXPECT_STREQ(info.meta_value_by_name("ARTIST"), "First Artist");
    EXPECT_STREQ(info.meta_value_by_name("ALBUM"), "Kept from the playlist");
    EXPECT_EQ(chunk.get_sample_rate(), 44100u);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(d->run(chunk, abort));
        EXPECT_FALSE(d->get_dynamic_info_track(info, offset));
    }
    // The change arrives as a new link in the running stream, and decoding has to carry on across
    // the border between the links.
    station.setArtistAndTitle("Second Artist", "Second Song");
    ASSERT_TRUE(until_title("Second Song")) << station.diagnostics();
    EXPECT_STREQ(info.meta_value_by_name("ARTIST"), "Second Artist");
    // The second title must replace the first and not be added to it as another value.
    EXPECT_EQ(info.count_meta_values(info.find_meta_field("TITLE")), 1u);
}

// A private authority named by SSL_CERT_FILE, restored afterwards.
class FfmpegHttps : public FfmpegOverNetwork {
protected:
    void SetUp() override {
        FfmpegOverNetwork::SetUp();
        // Saved before the authority is made trusted. The optional keeps an unset variable apart
        // from an empty one, so that TearDown can restore either state.
        if (const char* old = std::getenv("SSL_CERT_FILE")) m_saved = old;
        authority = std::make_unique<kvtest::testAuthority>(env.folder);
        // The peer is reached by address, so its certificate names it too.
        authority->issue("server", "localhost,IP:127.0.0.1");
        // Names the same host but is signed by itself, so the missing trust is the one reason to
        // refuse it.
        authority->selfSigned("self", "localhost,IP:127.0.0.1");
        authority->trust();
    }
    void TearDown() override {
        if (m_saved)
            ::setenv("SSL_CERT_FILE", m_saved->c_str(), 1);
        else
            ::unsetenv("SSL_CERT_FILE");
    }
    std::unique_ptr<kvtest::testAuthority> authority;

private:
    std::optional<std::string> m_saved;
};

TEST_F(FfmpegHttps, TheChildTrustsThePlayersAuthorityAndARefusedCertificateSaysSo) {
    const std::string local = sine("tone.flac", 1);
    // The local file gives the reference, and its size is checked so that two empty results cannot
    // pass as equal.
    const std::vector<float> expected = decodeAll(local);
    ASSERT_EQ(expected.size(), 2u * 44100);

    const mediaOverTls trusted(env.folder, media, authority->pem("server"), authority->key("server"));
    // The player's file system and the ffmpeg child both connect to this address, so both have to
    // accept the private authority.
    EXPECT_EQ(decodeAll(trusted.url("tone.flac")), expected);

    const mediaOverTls untrusted(env.folder, media, authority->pem("self"), authority->key("self"));
    // The refusal comes out of opening and keeps its own exception type, so the user is not told
    // that the file is damaged.
    EXPECT_THROW(decoder(untrusted.url("tone.flac")), tamberlyne_io::exception_io_net_security);
}
