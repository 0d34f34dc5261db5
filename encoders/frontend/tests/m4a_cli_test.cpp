// AAC-LC into M4A files, end to end: vaxe64 runs (and one job run in-process
// with chapters) checked by ffprobe, ffmpeg, AtomicParsley and mediainfo,
// and by a box walk and the metadata reader of the encoders themselves.
#include "encoders/frontend/jobs/encode_job.h"
#include "encoders/frontend/log.h"
#include "encoders/sinks/tags/mp4_metadata_reader.h"
#include "encoders/sinks/tests/support/box_walk.h"
#include "encoders/sinks/tests/support/tone_source.h"
#include "encoders/sources/input_stream.h"
#include "encoders/sources/mp4/mp4_source.h"
#include "support/test_support.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Bytes that do not fill a whole float at the end are dropped. Copying avoids reading floats
// through a char pointer that may not be aligned for them.
std::vector<float> floats(const std::string& bytes) {
    std::vector<float> v(bytes.size() / sizeof(float));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
    return v;
}

// Normalised cross-correlation of the first channel of two stereo float
// streams over one second, with b shifted by lag frames.
double correlation(const std::vector<float>& a, const std::vector<float>& b, long lag) {
    double ab = 0, aa = 0, bb = 0;
    // These are 44100 frames starting at 0.1 s. The late start skips the codec's onset and leaves
    // room for negative lags: with -2112 the first index is still 2298.
    for (long i = 4410; i < 48510; ++i) {
        long j = i + lag;
        // Frames are interleaved in pairs, so 2 * j is the first channel of frame j. The sign is
        // tested before the cast, which would turn a negative index into a huge one.
        if (j < 0 || size_t(2 * j) >= b.size() || size_t(2 * i) >= a.size()) continue;
        double x = a[size_t(2 * i)], y = b[size_t(2 * j)];
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    // Silence or no overlap would divide by zero; 0 is returned instead.
    return aa && bb ? ab / std::sqrt(aa * bb) : 0;
}

TagMap tagsOfFile(const std::string& path) {
    Box file = parseFile(path);
    // A file without user data gives an empty map, so callers can count or look up tags without a
    // check of their own.
    const Box* udta = file.find("moov/udta");
    return udta ? itemsToTagMap(parseUserDataItems(udta->payload)) : TagMap{};
}

} // namespace

TEST(M4aRun, TagsThatEveryReaderSees) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 44100 -c 2 s.wav synth 10 sine 1000");
    auto r = runProgram("vaxe64",
                        {"-o", "out.m4a", "s.wav", "--tag", "nam:A", "--tag", "ART:B", "--tag", "trkn:3/12"},
                        dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(shellOutput(dir.path(), "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels "
                                      "-of csv=p=0 out.m4a"),
              "aac,44100,2\n");
    EXPECT_EQ(shellOutput(dir.path(), "ffprobe -v error -show_entries format_tags=title,artist,track "
                                      "-of default=nw=1 out.m4a"),
              "TAG:artist=B\nTAG:title=A\nTAG:track=3/12\n");
    std::string atoms = shellOutput(dir.path(), "AtomicParsley out.m4a -t");
    // The ART literal is split because a hex escape takes as many hex digits as follow it:
    // unsplit, the A of ART would become part of \xA9. The other names start with letters that are
    // no hex digits. Three-letter names given to --tag are stored with the 0xA9 byte in front.
    for (const char* atom :
         {"Atom \"\xC2\xA9nam\" contains: A",
          "Atom \"\xC2\xA9"
          "ART\" contains: B",
          "Atom \"trkn\" contains: 3 of 12", "Atom \"\xC2\xA9too\" contains: vaxe 3.04, libavcodec",
          "[com.apple.iTunes;Encoding Params]"})
        EXPECT_NE(atoms.find(atom), std::string::npos) << atom << "\n" << atoms;
    EXPECT_EQ(
        shellOutput(dir.path(), "mediainfo --Inform='General;%Duration/String%' out.m4a").rfind("10 s", 0),
        0u);

    // The encoders' own reader gets back what went in.
    TagMap tags = tagsOfFile(dir.file("out.m4a"));
    EXPECT_EQ(tags["title"], "A");
    EXPECT_EQ(tags["artist"], "B");
    EXPECT_EQ(tags["track number"], "3/12");
    EXPECT_EQ(tags["encoding application"].rfind("vaxe 3.04, libavcodec ", 0), 0u);
    EXPECT_NE(tags["encoding application"].find(", AAC-LC Encoder, TVBR q90, Quality 96"), std::string::npos);
    // The parameter record: 'vers' 1, 'acbf' mode 3 (TVBR), 'brat', 'cdcv'.
    const std::string& params = tags["Encoding Params"];
    // The record is four pairs of a 4-byte name and a 4-byte big-endian number, 32 bytes. The
    // expected strings pass their length explicitly because they contain zero bytes, at which a
    // plain literal would end.
    ASSERT_EQ(params.size(), 32u);
    EXPECT_EQ(params.substr(0, 8), std::string("vers\0\0\0\1", 8));
    EXPECT_EQ(params.substr(8, 8), std::string("acbf\0\0\0\3", 8));
    EXPECT_EQ(params.substr(16, 4), "brat");
    EXPECT_EQ(params.substr(24, 4), "cdcv");
    // Default gapless signalling: the tag, no edit list.
    EXPECT_EQ(tags["iTunSMPB"].substr(0, 27), " 00000000 00000840 00000118");
    // The fields are hexadecimal: 0x840 is 2112 frames of priming, 0x118 is 280 of padding and
    // 0x6BAA8 is 441000, ten seconds at 44100 Hz. Together they make 443392, exactly 433 AAC
    // frames of 1024.
    EXPECT_EQ(tags["iTunSMPB"].substr(27, 17), " 000000000006BAA8");
    EXPECT_EQ(parseFile(dir.file("out.m4a")).find("moov/trak/edts"), nullptr);
}

TEST(M4aRun, EditListTrimsThePrimingOnDecode) {
    ScratchDir dir;
    // A sweep has no period, so only the true alignment correlates.
    sox(dir.path(), "-n -r 44100 -c 2 s.wav synth 10 sine 200-4000");
    auto r = runProgram("vaxe64", {"--gapless-mode", "1", "-o", "g.m4a", "s.wav"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    Box file = parseFile(dir.file("g.m4a"));
    const Box* elst = file.find("moov/trak/edts/elst");
    ASSERT_NE(elst, nullptr);
    // The payload opens with 4 bytes of version and flags, then the entry count at 4, the duration
    // at 8 and the media time at 12. The single entry plays 441000 units and starts at 2112, so
    // the priming is skipped.
    EXPECT_EQ(be(elst->payload, 4, 4), 1u);
    EXPECT_EQ(be(elst->payload, 8, 4), 441000u);
    EXPECT_EQ(be(elst->payload, 12, 4), 2112u);
    // In this mode the edit list takes the place of the iTunSMPB tag; a player that applied both
    // would trim twice.
    EXPECT_EQ(tagsOfFile(dir.file("g.m4a")).count("iTunSMPB"), 0u);
    ASSERT_NE(file.find("moov/trak/mdia/minf/stbl/sbgp"), nullptr);

    // Decodes the result and converts the source to the same 32-bit float layout. Any output means
    // that ffmpeg complained.
    ASSERT_EQ(
        shellOutput(dir.path(), "ffmpeg -v error -i g.m4a -f f32le decoded.raw && sox s.wav -t f32 ref.raw"),
        "");
    auto decoded = floats(readFile(dir.file("decoded.raw")));
    auto reference = floats(readFile(dir.file("ref.raw")));
    size_t frames = decoded.size() / 2;
    // A decoder may keep the padding at the end, so up to one extra AAC frame of 1024 is
    // tolerated.
    EXPECT_GE(frames, 441000u);
    EXPECT_LE(frames, 441000u + 1024u);
    double atZero = correlation(reference, decoded, 0);
    EXPECT_GT(atZero, 0.95);
    // Had the priming been left in, the decoded signal would lag and +2112 would win. The lags of
    // one frame catch an edit list that is off by a single sample.
    for (long lag : {-2112L, -64L, -1L, 1L, 64L, 2112L})
        EXPECT_LT(correlation(reference, decoded, lag), atZero) << lag;
}

TEST(M4aRun, StandardOutputIntoAFile) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 44100 -c 1 s.wav synth 1 sine 440");
    // The last argument sends the program's standard output to a regular file. That is what lets
    // "-o -" work for MP4; the option parser refuses it on a pipe.
    auto r =
        runProgram("vaxe64", {"-o", "-", "s.wav", "--tag", "nam:piped"}, dir.path(), dir.file("piped.m4a"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(shellOutput(dir.path(),
                          "ffprobe -v error -show_entries stream=codec_name,channels:format_tags=title "
                          "-of default=nw=1 piped.m4a"),
              "codec_name=aac\nchannels=1\nTAG:title=piped\n");
}

TEST(M4aRun, ChaptersHandedInThroughOptions) {
    ScratchDir dir;
    // The options are filled in by hand as no command line is parsed here. Rate control 3 with
    // value 90 and quality 2 is what the parser gives by default, and shows up in the encoder tag
    // below as "TVBR q90, Quality 96".
    Options opts;
    opts.job_kind = kJobAAC;
    opts.rate_control = 3;
    opts.rate_value = 90;
    opts.quality = 2;
    opts.verbosity = 0;
    opts.banner = "vaxe test";
    opts.chapter_entries = {{"Opening", 0}, {"Middle \xC3\xA9tude", 1.5}, {"End", 3}};
    // Four seconds in two channels, one for each frequency. The last chapter starts at 3 s and so
    // lasts one second.
    Chain chain{std::make_shared<ToneSource>(44100 * 4, std::vector<double>{440, 660})};
    std::string output = dir.file("c.m4a");
    {
        // Keeps the job's messages out of the test output; the capture ends with this block.
        CapturedFd quiet(2);
        runEncodeJob(chain, output, opts);
    }
    std::string chapters = shellOutput(dir.path(), "ffprobe -v error -show_chapters -of csv=p=0 c.m4a");
    // id, time base, start, start time, end, end time, title.
    EXPECT_NE(chapters.find("Opening"), std::string::npos) << chapters;
    EXPECT_NE(chapters.find("Middle \xC3\xA9tude"), std::string::npos) << chapters;
    EXPECT_NE(chapters.find("End"), std::string::npos) << chapters;
    std::vector<double> starts;
    std::istringstream lines(chapters);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ',');)
            fields.push_back(field);
        ASSERT_GE(fields.size(), 4u) << line;
        // Field 3 is the start in seconds; field 2 is the same moment in time base units.
        starts.push_back(std::atof(fields[3].c_str()));
    }
    ASSERT_EQ(starts.size(), 3u) << chapters;
    // The starts are compared with the first one, so an offset common to all chapters does not
    // matter here. The absolute offset is checked below.
    EXPECT_NEAR(starts[1] - starts[0], 1.5, 0.001);
    EXPECT_NEAR(starts[2] - starts[0], 3.0, 0.001);

    // The chapter list inside the file starts after the priming.
    Box file = parseFile(output);
    auto list = parseChapterList(file.find("moov/udta")->payload);
    ASSERT_EQ(list.size(), 3u);
    // 2112 / 44100 is about 0.0479 s, so the chapters are stored at 0.0479, 1.5479 and 3.0479 s.
    EXPECT_NEAR(list[0].second, 2112 / 44100.0, 1e-6);
    EXPECT_NEAR(list[2].second, 3 + 2112 / 44100.0, 1e-6);
    EXPECT_EQ(list[1].first, "Middle \xC3\xA9tude");
    // The chapters are also written as a track of their own beside the sound.
    EXPECT_EQ(file.child("moov")->all("trak").size(), 2u);
    EXPECT_EQ(tagsOfFile(output)["encoding application"], "vaxe test, AAC-LC Encoder, TVBR q90, Quality 96");

    // The reader gives the chapters back as durations, the length exact.
    MMTISOBMFFSource source(std::make_shared<SeekableInputStream>(output));
    EXPECT_EQ(source.length(), 44100u * 4);
    const auto& readBack = source.getChapters();
    ASSERT_EQ(readBack.size(), 3u);
    EXPECT_EQ(readBack[0].first, "Opening");
    // The starts 0, 1.5 and 3 in a file of 4 s give durations of 1.5, 1.5 and 1. The priming
    // offset has to be taken out again, or the first and the last would be wrong by about 0.048 s.
    EXPECT_NEAR(readBack[0].second, 1.5, 1e-3);
    EXPECT_EQ(readBack[1].first, "Middle \xC3\xA9tude");
    EXPECT_NEAR(readBack[1].second, 1.5, 1e-3);
    EXPECT_NEAR(readBack[2].second, 1.0, 1e-3);
}

TEST(M4aRun, CtrlCFinishesAShorterFile) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 44100 -b 16 -c 2 in.wav synth 4 sine 440");
    std::string wav = readFile(dir.file("in.wav"));
    const size_t second = 44100 * 4;
    // Fed like the WAV test of an interrupted run: the header with two seconds, then a third. The
    // closing figure is only 8000 because AAC takes far fewer bytes than samples do.
    int status = interruptFedProgram("vaxe64", {"-o", "s.m4a", "-"}, dir.path().string(),
                                     dir.file("stderr.txt"), wav.substr(0, 44 + 2 * second),
                                     wav.substr(44 + 2 * second, second), "s.m4a", 8000);
    std::string err = readFile(dir.file("stderr.txt"));
    EXPECT_EQ(status, 130) << err;
    EXPECT_NE(err.find("samples processed in"), std::string::npos) << err;
    // The movie box was written: the file decodes, and its gapless tag
    // counts the frames that were encoded.
    ASSERT_EQ(shellOutput(dir.path(), "ffmpeg -v error -xerror -i s.m4a -f f32le out.raw"), "");
    // Two channels of 32-bit floats take 8 bytes a frame.
    size_t decodedFrames = fs::file_size(dir.path() / "out.raw") / 8;
    EXPECT_GT(decodedFrames, 44100u);
    EXPECT_LT(decodedFrames, 4u * 44100u);
    std::string smpb = tagsOfFile(dir.file("s.m4a"))["iTunSMPB"];
    ASSERT_EQ(smpb.size(), 116u);
    // Three groups of a space and 8 digits fill the first 27 characters, and one more space
    // follows, so the 16 digits of the frame count start at 28. The length is asserted first
    // because substr would throw on a missing tag.
    EXPECT_EQ(std::stoull(smpb.substr(28, 16), nullptr, 16), decodedFrames);
}
