// The standard component's in-process reader of FLAC, Ogg Vorbis, Opus,
// WavPack and MP3 files beside the external decoder: with both installed the input
// manager gives the info reads to the in-process reader (no ffprobe runs), and
// the fields it reads are the ones the external decoder reads from the same
// files, made at test time by sox and ffmpeg.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include "plugins/ffmpeg-decoder/tests/support/standard_beside_ffmpeg.h"

using namespace playback_test;

namespace {

// Every field of a record, names upper-cased, values in order.
using field_map = std::map<std::string, std::vector<std::string>>;

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

field_map meta_of(const file_info& info) {
    field_map out;
    for (std::size_t i = 0; i < info.count_meta_fields(); ++i)
        for (std::size_t v = 0; v < info.count_meta_values(i); ++v)
            out[upper(info.meta_field_name_at(i))].push_back(info.meta_value_at(i, v));
    return out;
}

std::map<std::string, std::string> technical_of(const file_info& info) {
    std::map<std::string, std::string> out;
    for (std::size_t i = 0; i < info.count_info_fields(); ++i)
        out[upper(info.info_field_name_at(i))] = info.info_value_at(i);
    return out;
}

class InProcessReader : public StandardBesideFfmpeg {
protected:
    std::string make(const std::string& name, std::vector<std::string> args) {
        const std::string path = media + "/" + name;
        args.push_back(path);
        EXPECT_EQ(run_program(args), 0) << name;
        return path;
    }

    file_info_impl read(const service_ptr& object) {
        service_ptr_t<input_info_reader> reader;
        service_query_forced(reader, object);
        file_info_impl info;
        reader->get_info(0, info, abort);
        return info;
    }
    // Through the input manager, with the winner's GUID.
    file_info_impl read_through_manager(const std::string& path, GUID& winner) {
        return read(open(input_info_reader::class_guid, path, nullptr, &winner));
    }
    file_info_impl read_with_ffmpeg(const std::string& path) {
        service_ptr object;
        ffmpeg->open_v3(object, input_info_reader::class_guid, nullptr, path.c_str(), nullptr, abort);
        return read(object);
    }
    std::size_t probes() const {
        return std::count_if(env.console_lines.begin(), env.console_lines.end(),
                             [](const std::string& l) { return l.rfind("Launching ffprobe:", 0) == 0; });
    }

};

std::vector<std::string> tagged(std::vector<std::string> args) {
    for (const char* tag : {"title=A Title", "artist=Someone", "album=An Album", "album_artist=Various",
                            "date=2004", "genre=Rock", "track=3/12", "disc=1", "REPLAYGAIN_TRACK_GAIN=-3.20 dB",
                            "REPLAYGAIN_TRACK_PEAK=0.812345", "MOOD=calm"}) {
        args.push_back("-metadata");
        args.push_back(tag);
    }
    return args;
}

TEST_F(InProcessReader, ReadsTheFieldsTheExternalDecoderReads) {
    const std::vector<std::string> sine = {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=2.5"};
    const auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = sine;
        args.insert(args.end(), extra.begin(), extra.end());
        return tagged(args);
    };
    // Ogg files: ffprobe reports their comments with the stream, where the
    // external decoder does not look, and counts an Opus stream's pre-skip
    // into its length; those files are held to what they hold instead.
    struct {
        const char* name;
        std::vector<std::string> args;
        const char* ogg_codec;
    } cases[] = {
        {"stereo.flac", with({"-ac", "2", "-c:a", "flac"}), nullptr},
        {"six.flac", with({"-ac", "6", "-sample_fmt", "s32", "-ar", "96000", "-c:a", "flac"}), nullptr},
        {"mono.flac",
         {"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", "--add-comment", "TITLE=Plain", "--add-comment",
          "TRACKTOTAL=9", "--add-comment", "DISCTOTAL=2"},
         nullptr},
        {"pack.wv", with({"-ac", "2", "-c:a", "wavpack"}), nullptr},
        {"stereo.mp3", with({"-ac", "2", "-c:a", "libmp3lame", "-b:a", "192k"}), nullptr},
        {"vorbis.ogg", with({"-ac", "2", "-c:a", "libvorbis"}), "Ogg Vorbis"},
        {"voice.opus", with({"-ac", "1", "-c:a", "libopus"}), "Opus"},
        {"opus-named.ogg", with({"-ac", "2", "-c:a", "libopus", "-f", "ogg"}), "Opus"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.args[0] == "sox") {
            const std::string path = media + "/" + c.name;
            c.args.insert(c.args.end(), {path, "synth", "1.5", "sine", "300"});
            ASSERT_EQ(run_program(c.args), 0);
        } else {
            make(c.name, c.args);
        }
        const std::string path = media + "/" + c.name;
        const std::size_t before = probes();
        GUID winner{};
        const file_info_impl ours = read_through_manager(path, winner);
        EXPECT_EQ(winner, input_std::codec_file_input::guid);
        EXPECT_EQ(probes(), before) << "the info read ran ffprobe";
        const file_info_impl theirs = read_with_ffmpeg(path);
        std::map<std::string, std::string> expected = technical_of(theirs);
        // ffmpeg's own long codec names and the sample format it decodes to
        // are its own.
        for (const char* own : {"CODEC_LONG_NAME", "DECODED_BITSPERSAMPLE", "BITSPERSAMPLE_EXTRA"})
            expected.erase(own);
        if (!c.ogg_codec) {
            EXPECT_EQ(meta_of(ours), meta_of(theirs));
            EXPECT_NEAR(ours.get_duration(), theirs.get_duration(), 1e-6);
            EXPECT_EQ(ours.load_replaygain(), theirs.load_replaygain());
            EXPECT_EQ(technical_of(ours), expected);
            continue;
        }
        field_map meta = meta_of(ours);
        meta.erase("ENCODER");
        EXPECT_EQ(meta, (field_map{{"TITLE", {"A Title"}},
                                   {"ARTIST", {"Someone"}},
                                   {"ALBUM", {"An Album"}},
                                   {"ALBUM ARTIST", {"Various"}},
                                   {"DATE", {"2004"}},
                                   {"GENRE", {"Rock"}},
                                   {"TRACKNUMBER", {"3/12"}},
                                   {"DISCNUMBER", {"1"}},
                                   {"MOOD", {"calm"}}}));
        const replaygain_record gain = ours.load_replaygain();
        EXPECT_FLOAT_EQ(gain.track_gain, -3.2f);
        EXPECT_FLOAT_EQ(gain.track_peak, 0.812345f);
        EXPECT_NEAR(ours.get_duration(), 2.5, 0.001);
        const std::map<std::string, std::string> technical = technical_of(ours);
        EXPECT_EQ(technical.at("CODEC"), c.ogg_codec);
        for (const char* same : {"SAMPLERATE", "CHANNELS"})
            EXPECT_EQ(technical.at(same), expected.at(same)) << same;
        EXPECT_EQ(technical.count("OPUS_HEADER_GAIN"), expected.count("OPUS_HEADER_GAIN"));
    }
}

TEST_F(InProcessReader, KeepsEveryValueOfAFieldThatHasSeveral) {
    const std::string path = media + "/two.flac";
    ASSERT_EQ(run_program({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", "--add-comment", "ARTIST=One",
                           "--add-comment", "ARTIST=Two", "--add-comment", "ALBUMARTIST=Both", path, "synth",
                           "0.5", "sine", "300"}),
              0);
    GUID winner{};
    const file_info_impl info = read_through_manager(path, winner);
    EXPECT_EQ(meta_of(info), (field_map{{"ARTIST", {"One", "Two"}}, {"ALBUM ARTIST", {"Both"}}}));
}

TEST_F(InProcessReader, DecodesItselfLeavesWritingToTheExternalDecoderAndRefusesDamagedFiles) {
    const std::string flac = make("d.flac", {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=duration=1", "-c:a",
                                             "flac"});
    GUID winner{};
    service_ptr decoder = open(input_decoder::class_guid, flac, nullptr, &winner);
    EXPECT_EQ(winner, input_std::codec_file_input::guid);
    service_ptr writer = open(input_info_writer::class_guid, flac, nullptr, &winner);
    EXPECT_EQ(winner, ffmpeg_decoder::ffmpeg_input_entry::guid);

    // A file that only bears the name: both readers refuse it as damaged.
    const std::string fake = media + "/fake.flac";
    std::ofstream(fake) << "this is not audio at all\n";
    EXPECT_THROW(open(input_info_reader::class_guid, fake), tamberlyne_io::exception_io_data);
    EXPECT_THROW(open(input_decoder::class_guid, fake), tamberlyne_io::exception_io_data);
    EXPECT_EQ(input_std::codec_file_kind("FLAC"), std::string("FLAC"));
    EXPECT_EQ(input_std::codec_file_kind("mp3"), std::string("MP3"));
    EXPECT_EQ(input_std::codec_file_kind("m4a"), std::string(""));
}

} // namespace
