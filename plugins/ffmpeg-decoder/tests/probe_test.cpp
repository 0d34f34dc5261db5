// ffprobe's XML reports turned into info, stream and chapter records.
#include "plugins/ffmpeg-decoder/probe.h"

#include <gtest/gtest.h>

#include <utility>

#include "sdk/service/exceptions.h"

using ffmpeg_decoder::parseProbeReport;
using ffmpeg_decoder::probeResult;

namespace {

// Puts the pieces in a fixed order (streams, chapters, then the format element), so a test writes
// only the part it checks. The pieces are pasted in as raw XML, and an empty format leaves that
// element out altogether. The tests run the text through parseProbeReport and read the records
// back with info and meta below.
std::string report(const std::string& format, const std::string& streams, const std::string& chapters = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ffprobe>\n<streams>" + streams +
           "</streams>\n<chapters>" + chapters + "</chapters>\n" + format + "</ffprobe>\n";
}

// Index and codec_type are already set here, so attributes must not name them again: a repeated
// attribute is malformed XML. Calling audio("") gives the one audio stream a report needs; without
// it the parser throws, as the Failures test shows.
std::string audio(const std::string& attributes, const std::string& inner = "") {
    return "<stream index=\"0\" codec_type=\"audio\" " + attributes + ">" + inner + "</stream>";
}

std::string info(const file_info& i, const char* name) {
    const std::size_t at = i.find_info_field(name);
    return at == field_not_found ? "<none>" : i.info_value_at(at);
}

// Looks only at value 0, so a field with several values shows just its first.
std::string meta(const file_info& i, const char* name) {
    const std::size_t at = i.find_meta_field(name);
    return at == field_not_found ? "<none>" : i.meta_value_at(at, 0);
}

// The rows pin the choices made between attributes. The mask 0x60F is the four front and LFE bits,
// 0xF, plus the two side bits, 0x600. Plain stereo gets no mask, and a 5.1 layout on 8 channels
// loses its mask but keeps the count of 8. A bits_per_sample of 0 gives way to
// bits_per_raw_sample, so the flac row reads 24, while its decoded depth of 32 comes from s32.
TEST(ProbeReport, StreamFields) {
    const struct {
        const char* attributes;
        const char* field;
        const char* expected;
    } cases[] = {
        {"channels=\"6\" channel_layout=\"5.1(side)\"", "WAVEFORMATEXTENSIBLE_CHANNEL_MASK", "0x60F"},
        {"channels=\"6\" channel_layout=\"5.1(side)\"", "channels", "6"},
        {"channels=\"2\" channel_layout=\"stereo\"", "WAVEFORMATEXTENSIBLE_CHANNEL_MASK", "<none>"},
        {"channels=\"8\" channel_layout=\"5.1\"", "WAVEFORMATEXTENSIBLE_CHANNEL_MASK", "<none>"},
        {"channels=\"8\" channel_layout=\"5.1\"", "channels", "8"},
        {"channel_layout=\"stereo\"", "channels", "<none>"},
        {"codec_name=\"flac\" bits_per_sample=\"0\" bits_per_raw_sample=\"24\" sample_fmt=\"s32\"",
         "bitspersample", "24"},
        {"codec_name=\"flac\" bits_per_sample=\"0\" bits_per_raw_sample=\"24\" sample_fmt=\"s32\"",
         "decoded_bitspersample", "32"},
        {"codec_name=\"pcm_s24le\" bits_per_sample=\"0\" bits_per_raw_sample=\"24\" sample_fmt=\"s32\"",
         "decoded_bitspersample", "<none>"},
        {"codec_name=\"aac\" bits_per_sample=\"32\" sample_fmt=\"fltp\"", "bitspersample_extra",
         "floating-point"},
        {"codec_name=\"pcm_s32le\" bits_per_sample=\"32\" sample_fmt=\"s32\"", "bitspersample_extra",
         "fixed-point"},
        {"codec_name=\"pcm_s16le\" bits_per_sample=\"16\" sample_fmt=\"s16\"", "bitspersample_extra",
         "<none>"},
        {"codec_name=\"mp3\" bits_per_sample=\"0\" sample_fmt=\"fltp\"", "bitspersample", "<none>"},
        {"codec_name=\"mp3\" sample_rate=\"44100\" codec_long_name=\"MP3 (MPEG audio layer 3)\"",
         "codec_long_name", "MP3 (MPEG audio layer 3)"},
        {"codec_name=\"mp3\" sample_rate=\"44100\"", "samplerate", "44100"},
    };
    for (const auto& c : cases) {
        // A fresh result for each row keeps fields of one row from satisfying the next.
        probeResult out;
        parseProbeReport(report("", audio(c.attributes)), out);
        // Has to be an ASSERT, since the next line indexes streams[0].
        ASSERT_EQ(out.streams.size(), 1u);
        // Rows share attributes or field names, so the message needs both to point at one row.
        EXPECT_EQ(info(out.streams[0].info, c.field), c.expected) << c.attributes << " " << c.field;
    }
}

// The two bit rates sit on either side of the rounding step: 128499 gives 128 and 128500 gives
// 129. The tag rows cover renaming (ALBUM_ARTIST, year), the stripped tamberlyne/ prefix, an empty
// value that makes no field, and a name given twice in different case, where the later value is
// the one read.
TEST(ProbeReport, ContainerFields) {
    const struct {
        const char* format;
        // The field also chooses where to look: an "info:" prefix, "bitrate" and "codec" read the
        // technical info, and other names read the tags.
        const char* field; // "length" for the duration
        const char* expected;
    } cases[] = {
        {"<format format_name=\"flac\" bit_rate=\"128499\"/>", "bitrate", "128"},
        {"<format format_name=\"flac\" bit_rate=\"128500\"/>", "bitrate", "129"},
        {"<format format_name=\"flac\"/>", "codec", "flac"},
        {"<format duration=\"1:02:03.5\"/>", "length", "3723.500000"},
        {"<format duration=\"123.456000\"/>", "length", "123.456000"},
        {"<format><tag key=\"ALBUM_ARTIST\" value=\"Band\"/></format>", "ALBUM ARTIST", "Band"},
        {"<format><tag key=\"year\" value=\"1999\"/></format>", "DATE", "1999"},
        {"<format><tag key=\"tamberlyne/MOOD\" value=\"calm\"/></format>", "MOOD", "calm"},
        {"<format><tag key=\"TITLE\" value=\"\"/></format>", "TITLE", "<none>"},
        {"<format><tag key=\"WM/Provider\" value=\"x\"/></format>", "info:WM/Provider", "x"},
        {"<format><tag key=\"isvbr\" value=\"1\"/></format>", "info:isvbr", "1"},
        {"<format><tag key=\"title\" value=\"A\"/><tag key=\"TITLE\" value=\"B\"/></format>", "title", "B"},
    };
    for (const auto& c : cases) {
        probeResult out;
        parseProbeReport(report(c.format, audio("")), out);
        std::string got;
        if (std::string(c.field) == "length") {
            char text[32];
            // The duration is compared as text with the six decimals of %f, so 1:02:03.5, which is
            // 3600 + 120 + 3.5 seconds, must print as 3723.500000.
            std::snprintf(text, sizeof text, "%f", out.info.get_duration());
            got = text;
        } else if (std::string(c.field).rfind("info:", 0) == 0) {
            // Searching backwards from position 0 can match only at the start, so the test above
            // is a prefix test. Adding 5 skips "info:", and "info:isvbr" looks up "isvbr".
            got = info(out.info, c.field + 5);
            // Such a tag must be in one place only: found in the technical info and absent from
            // the tags.
            EXPECT_EQ(meta(out.info, c.field + 5), "<none>") << c.format;
        } else if (std::string(c.field) == "bitrate" || std::string(c.field) == "codec") {
            got = info(out.info, c.field);
        } else {
            got = meta(out.info, c.field);
        }
        EXPECT_EQ(got, c.expected) << c.format;
    }
}

// The demuxer the decoder is told to use: the first name of the format's list.
TEST(ProbeReport, TheFormatIsTheFirstNameOfTheList) {
    // A list is cut at its first comma, so "mov,mp4,m4a,3gp,3g2,mj2" gives "mov". With no
    // format_name the result is empty.
    const std::pair<const char*, const char*> cases[] = {
        {"<format format_name=\"mp3\"/>", "mp3"},
        {"<format format_name=\"mov,mp4,m4a,3gp,3g2,mj2\"/>", "mov"},
        {"<format/>", ""},
    };
    for (const auto& [format, expected] : cases) {
        probeResult out;
        // Without a leftover value the last row would pass even if the parser never touched the
        // field; this way it shows that a missing name clears the old one.
        out.format = "stale";
        parseProbeReport(report(format, audio("")), out);
        EXPECT_EQ(out.format, expected) << format;
    }
}

// Tag names match in either case, and the " dB" after the number is ignored.
TEST(ProbeReport, ReplayGainTagsFillTheRecord) {
    probeResult out;
    parseProbeReport(report("<format><tag key=\"REPLAYGAIN_TRACK_GAIN\" value=\"-6.5 dB\"/>"
                            "<tag key=\"replaygain_track_peak\" value=\"-1\"/></format>",
                            audio("")),
                     out);
    EXPECT_FLOAT_EQ(out.info.load_replaygain().track_gain, -6.5f);
    // A peak of -1 reads back as 0, not as a negative level.
    EXPECT_FLOAT_EQ(out.info.load_replaygain().track_peak, 0.0f);
    // Both tags go into the record only; neither may stay behind as an ordinary tag.
    EXPECT_EQ(out.info.count_meta_fields(), 0u);
}

// When there are chapters, the container describes the whole album: its title moves to "album" and
// "title" goes away, leaving each chapter to bring its own title.
TEST(ProbeReport, ChaptersAndAlbumFields) {
    probeResult out;
    parseProbeReport(
        report("<format><tag key=\"title\" value=\"Whole\"/><tag key=\"artist\" value=\"Band\"/></format>",
               audio(""),
               "<chapter id=\"0\" start_time=\"0.000000\" end_time=\"10.000000\">"
               "<tag key=\"title\" value=\"One\"/></chapter>"
               "<chapter id=\"1\" start_time=\"10.000000\" end_time=\"0:00:25.5\">"
               "<tag key=\"title\" value=\"Two\"/></chapter>"),
        out);
    // Stops here on a wrong count, because chapters[1] is read below.
    ASSERT_EQ(out.chapters.size(), 2u);
    EXPECT_EQ(meta(out.chapters[1].info, "title"), "Two");
    EXPECT_DOUBLE_EQ(out.chapters[1].start, 10.0);
    // Chapter times may be plain seconds or clock form; "0:00:25.5" is 25.5 seconds.
    EXPECT_DOUBLE_EQ(out.chapters[1].end, 25.5);
    EXPECT_EQ(meta(out.info, "album"), "Whole");
    EXPECT_EQ(meta(out.info, "title"), "<none>");
    // No chapter names an artist: the container's stays.
    EXPECT_EQ(meta(out.info, "artist"), "Band");

    // The same result object is used again and still holds two chapters, so the check below also
    // shows that a new parse removes old ones. Here the second chapter has no end_time.
    parseProbeReport(
        report("", audio(""), "<chapter start_time=\"0\" end_time=\"1\"/><chapter start_time=\"1\"/>"), out);
    EXPECT_TRUE(out.chapters.empty()) << "a chapter without an end drops them all";
}

// Mixes video and audio streams so that positions in the report and in the result differ. The last
// audio stream has no index and must not make a record.
TEST(ProbeReport, StreamsVideoAndDefaults) {
    probeResult out;
    parseProbeReport(report("", "<stream index=\"0\" codec_type=\"video\" codec_name=\"h264\"/>"
                                "<stream index=\"1\" codec_type=\"audio\" codec_name=\"aac\" channels=\"2\">"
                                "<disposition default=\"0\"/><tag key=\"language\" value=\"und\"/></stream>"
                                "<stream index=\"2\" codec_type=\"video\" codec_name=\"mjpeg\"/>"
                                "<stream index=\"3\" codec_type=\"audio\" codec_name=\"ac3\" channels=\"6\">"
                                "<disposition default=\"1\"/><tag key=\"language\" value=\"deu\"/></stream>"
                                "<stream index=\"4\" codec_type=\"video\" codec_name=\"h264\"/>"
                                "<stream codec_type=\"audio\" codec_name=\"nope\"/>"),
                     out);
    // Codecs are listed in order of first appearance and only once: h264 occurs at indexes 0 and 4
    // but shows a single "H.264".
    EXPECT_EQ(info(out.info, "video_codec"), "H.264,mjpeg");
    ASSERT_EQ(out.streams.size(), 2u);
    // The index is the stream's number in the container, not its position in the vector: the first
    // record has 1 and the second has 3.
    EXPECT_EQ(out.streams[0].index, 1u);
    EXPECT_FALSE(out.streams[0].isDefault);
    // The language code "und" means undetermined and is treated as no language at all.
    EXPECT_EQ(info(out.streams[0].info, "stream_language"), "<none>");
    EXPECT_EQ(out.streams[1].index, 3u);
    EXPECT_TRUE(out.streams[1].isDefault);
    EXPECT_EQ(info(out.streams[1].info, "stream_language"), "deu");
}

// Two messages are kept apart: a readable report without a usable audio stream, and text that is
// no complete ffprobe report.
TEST(ProbeReport, Failures) {
    probeResult out;
    try {
        parseProbeReport(report("", "<stream index=\"0\" codec_type=\"video\" codec_name=\"h264\"/>"), out);
        // Reached only if nothing was thrown; it records the failure and returns from the test.
        FAIL();
    } catch (const tamberlyne_io::exception_io_data& e) {
        EXPECT_STREQ(e.what(), "No audio stream found");
    }
    // An audio stream with zero channels or a zero sample rate does not count as usable, and as it
    // is the only one, the result is the same as having none.
    for (const char* streams :
         {"<stream index=\"0\" codec_type=\"audio\" channels=\"0\" sample_rate=\"44100\"/>",
          "<stream index=\"0\" codec_type=\"audio\" channels=\"2\" sample_rate=\"0\"/>"}) {
        try {
            parseProbeReport(report("", streams), out);
            FAIL() << streams;
        } catch (const tamberlyne_io::exception_io_data& e) {
            EXPECT_STREQ(e.what(), "No audio stream found") << streams;
        }
    }
    // Covers empty text, text that is not XML, well-formed XML with another root element, and a
    // report that breaks off before its closing tags.
    for (const char* text : {"", "not xml at all", "<?xml version=\"1.0\"?><other/>", "<ffprobe><streams>"}) {
        try {
            parseProbeReport(text, out);
            FAIL() << text;
        } catch (const tamberlyne_io::exception_io_data& e) {
            EXPECT_STREQ(e.what(), "Unsupported format or corrupted file") << text;
        }
    }
}

// Each colon multiplies what came before by 60: 1:02:03.5 is (1 * 60 + 2) * 60 + 3.5 = 3723.5. A
// second decimal point gives -1, stray letters around the digits are skipped, and empty text is 0.
TEST(ProbeTime, Parts) {
    const std::pair<const char*, double> cases[] = {
        {"1:02:03.5", 3723.5}, {"123.456000", 123.456}, {"0:30", 30}, {"1.2.3", -1}, {"x12y", 12}, {"", 0},
    };
    for (const auto& [text, seconds] : cases)
        EXPECT_DOUBLE_EQ(ffmpeg_decoder::parseProbeTime(text), seconds) << text;
}

} // namespace
