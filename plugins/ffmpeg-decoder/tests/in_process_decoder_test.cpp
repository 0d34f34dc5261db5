// The standard component's in-process decoder of FLAC (native and in Ogg),
// Ogg Vorbis, Ogg Opus, WavPack and MP3 files beside the external decoder:
// the input manager gives it the decoding (no program runs), and what it
// decodes is what the formats' reference decoders (flac, wvunpack, ffmpeg
// through its own Vorbis and MPEG audio decoders and libopus) decode from the
// same files, made at test time;
// lengths are exact, seeks land on the asked sample, and damaged files give a
// data error.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <fstream>

#include "plugins/ffmpeg-decoder/opus_header_gain.h"
#include "plugins/ffmpeg-decoder/tests/support/standard_beside_ffmpeg.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/playback/audio_chunk.h"

using namespace playback_test;

namespace {

struct decoded {
    std::vector<double> samples;
    unsigned rate = 0, channels = 0;
};

class InProcessDecoder : public StandardBesideFfmpeg {
protected:
    std::string at(const std::string& name) const { return media + "/" + name; }
    void run(const std::vector<std::string>& args) { ASSERT_EQ(run_program(args), 0) << args[0]; }

    // The decoder the manager opens, which must be the standard one.
    service_ptr_t<input_decoder> decoder(const std::string& path) {
        GUID winner{};
        service_ptr_t<input_decoder> d;
        service_query_forced(d, open(input_decoder::class_guid, path, nullptr, &winner));
        EXPECT_EQ(winner, input_std::codec_file_input::guid) << path;
        return d;
    }
    decoded rest_of(input_decoder& d) {
        decoded out;
        audio_chunk_impl chunk;
        while (d.run(chunk, abort)) {
            EXPECT_TRUE(audio_chunk_is_valid(chunk));
            out.rate = chunk.get_sample_rate();
            out.channels = chunk.get_channels();
            out.samples.insert(out.samples.end(), chunk.get_data(),
                               chunk.get_data() + chunk.get_sample_count() * chunk.get_channels());
        }
        return out;
    }
    std::size_t launches() const {
        return std::count_if(env.console_lines.begin(), env.console_lines.end(),
                             [](const std::string& l) { return l.rfind("Launching ", 0) == 0; });
    }

};

// A technical field's value, "" when the info has none.
std::string technical(const file_info& info, const char* name) {
    const std::size_t at = info.find_info_field(name);
    return at == field_not_found ? "" : info.info_value_at(at);
}

std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian signed integers of that many bytes, at full scale 1.0.
std::vector<double> integers(const std::string& raw, unsigned bytes) {
    std::vector<double> out;
    const double unit = 1.0 / static_cast<double>(uint64_t(1) << (8 * bytes - 1));
    for (std::size_t i = 0; i + bytes <= raw.size(); i += bytes) {
        uint32_t v = 0;
        for (unsigned b = 0; b < bytes; ++b)
            v |= uint32_t(static_cast<uint8_t>(raw[i + b])) << (8 * b);
        const int32_t value = static_cast<int32_t>(v << (32 - 8 * bytes)) >> (32 - 8 * bytes);
        out.push_back(value * unit);
    }
    return out;
}

std::vector<double> floats(const std::string& raw) {
    std::vector<double> out(raw.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
        float v;
        std::memcpy(&v, raw.data() + 4 * i, 4);
        out[i] = v;
    }
    return out;
}

// A format, the file made, and its reference decoder.
struct format_case {
    const char* name;
    std::vector<std::vector<std::string>> make; // "$in" is a WAV source, "$out" the file
    const char* wav;                            // the sox arguments of the source
    enum { flac_d, wvunpack, ffmpeg_vorbis, ffmpeg_libopus, ffmpeg_mp3 } reference;
    unsigned bytes; // bytes per sample of the integer references
    unsigned rate, channels;
};

const format_case format_cases[] = {
    {"stereo24.flac", {{"flac", "-s", "-f", "-o", "$out", "$in"}}, "-r 44100 -c 2 -b 24", format_case::flac_d, 3,
     44100, 2},
    {"mono16.flac", {{"flac", "-s", "-f", "-8", "-o", "$out", "$in"}}, "-r 8000 -c 1 -b 16", format_case::flac_d, 2,
     8000, 1},
    {"ogg-flac.oga", {{"flac", "-s", "-f", "--ogg", "-o", "$out", "$in"}}, "-r 48000 -c 2 -b 16",
     format_case::flac_d, 2, 48000, 2},
    {"ogg-flac-named.flac", {{"flac", "-s", "-f", "--ogg", "-o", "$out", "$in"}}, "-r 44100 -c 1 -b 16",
     format_case::flac_d, 2, 44100, 1},
    {"pack.wv", {{"wavpack", "-q", "-y", "$in", "-o", "$out"}}, "-r 44100 -c 2 -b 16", format_case::wvunpack, 2,
     44100, 2},
    {"six24.wv", {{"wavpack", "-q", "-y", "-h", "$in", "-o", "$out"}}, "-r 96000 -c 6 -b 24", format_case::wvunpack,
     3, 96000, 6},
    {"vorbis.ogg", {{"oggenc", "-Q", "-q", "4", "-o", "$out", "$in"}}, "-r 44100 -c 2 -b 16",
     format_case::ffmpeg_vorbis, 0, 44100, 2},
    {"voice.opus", {{"opusenc", "--quiet", "$in", "$out"}}, "-r 48000 -c 1 -b 16", format_case::ffmpeg_libopus, 0,
     48000, 1},
    {"stereo.opus", {{"opusenc", "--quiet", "--bitrate", "96", "$in", "$out"}}, "-r 44100 -c 2 -b 16",
     format_case::ffmpeg_libopus, 0, 48000, 2},
    // lame writes the encoder's delay and padding into the first frame.
    {"stereo.mp3", {{"lame", "--quiet", "-b", "192", "$in", "$out"}}, "-r 44100 -c 2 -b 16",
     format_case::ffmpeg_mp3, 0, 44100, 2},
    {"mono22.mp3", {{"lame", "--quiet", "-V", "4", "$in", "$out"}}, "-r 22050 -c 1 -b 16", format_case::ffmpeg_mp3,
     0, 22050, 1},
    // A front cover of noise (some 700 kB) in the ID3v2 tag before the first frame.
    {"cover.mp3",
     {{"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", "$in", "-f", "lavfi", "-i",
       "nullsrc=s=1024x1024:d=1,geq=random(1)*255:128:128", "-map", "0:a", "-map", "1:v", "-frames:v", "1", "-c:a",
       "libmp3lame", "-b:a", "160k", "-c:v", "mjpeg", "-q:v", "2", "-disposition:v", "attached_pic", "$out"}},
     "-r 48000 -c 2 -b 16", format_case::ffmpeg_mp3, 0, 48000, 2},
};

// How far from the reference a sample may be: lossless formats and Opus
// (both sides through libopus in float) decode exactly; ffmpeg's own Vorbis
// decoder rounds its float transform in its own way (4.2e-7 at most measured
// on these files: a few float steps at full scale), and so does its MPEG
// audio decoder beside libsndfile's (3.9e-6 at most measured on these files,
// -108 dB). The sources are made in sox's repeatable mode: its dither is
// seeded the same on each run, so the files, and the differences, are the
// same each time.
double tolerance(const format_case& c) {
    if (c.reference == format_case::ffmpeg_mp3) return 4e-6;
    return c.reference == format_case::ffmpeg_vorbis ? 1e-6 : 0;
}

// The largest difference of got from want's samples from on.
double largest_difference(const std::vector<double>& got, const std::vector<double>& want, std::size_t from) {
    double largest = 0;
    for (std::size_t i = 0; i < got.size() && from + i < want.size(); ++i)
        largest = std::max(largest, std::abs(got[i] - want[from + i]));
    return largest;
}

bool in_ogg(const format_case& c) {
    return std::strncmp(c.name, "ogg-", 4) == 0;
}

class DecodedFiles : public InProcessDecoder {
protected:
    // Makes the case's file from a 2.5 s source of two tones, and decodes it
    // with its reference decoder.
    std::string make(const format_case& c, std::vector<double>& reference) {
        const std::string wav = at(std::string(c.name) + ".wav");
        std::vector<std::string> sox = {"sox", "-R", "-n"};
        std::istringstream options(c.wav);
        for (std::string word; options >> word;)
            sox.push_back(word);
        sox.insert(sox.end(), {wav, "synth", "2.5", "sine", "300-3000", "sine", "440", "gain", "-3"});
        run(sox);
        const std::string out = at(c.name);
        for (auto args : c.make) {
            for (auto& a : args)
                a = a == "$in" ? wav : a == "$out" ? out : a;
            run(args);
        }
        const std::string raw = at(std::string(c.name) + ".raw");
        switch (c.reference) {
        case format_case::flac_d:
            run({"flac", "-d", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed",
                 in_ogg(c) ? "--ogg" : "-s", "-o", raw, out});
            break;
        case format_case::wvunpack:
            run({"wvunpack", "-q", "-y", "--raw", out, "-o", raw});
            break;
        case format_case::ffmpeg_vorbis:
        case format_case::ffmpeg_libopus:
        case format_case::ffmpeg_mp3:
            run({"ffmpeg", "-v", "error", "-request_sample_fmt", "flt", "-c:a",
                 c.reference == format_case::ffmpeg_vorbis   ? "vorbis"
                 : c.reference == format_case::ffmpeg_mp3 ? "mp3float"
                                                          : "libopus",
                 "-i", out, "-f", "f32le", "-c:a", "pcm_f32le", "-y", raw});
            break;
        }
        reference = c.bytes ? integers(bytes_of(raw), c.bytes) : floats(bytes_of(raw));
        return out;
    }
};

TEST_F(DecodedFiles, DecodeAsTheirReferenceDecodersWithExactLengthsAndSeeks) {
    for (const format_case& c : format_cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> want;
        const std::string path = make(c, want);
        const std::size_t before = launches();
        service_ptr_t<input_decoder> d = decoder(path);
        ASSERT_TRUE(d.is_valid());
        file_info_impl info;
        d->get_info(0, info, abort);
        d->initialize(0, input_flag_playback, abort);
        const decoded all = rest_of(*d);
        EXPECT_EQ(all.rate, c.rate);
        EXPECT_EQ(all.channels, c.channels);
        // Gapless: the length the info states is the samples decoded, which
        // are the reference decoder's.
        ASSERT_EQ(all.samples.size(), want.size());
        EXPECT_EQ(std::llround(info.get_duration() * c.rate) * c.channels, static_cast<long long>(want.size()));
        EXPECT_EQ(technical(info, "samplerate"), std::to_string(c.rate));
        EXPECT_EQ(technical(info, "channels"), std::to_string(c.channels));
        EXPECT_LE(largest_difference(all.samples, want, 0), tolerance(c));

        // Seeks land on the asked sample, forwards and back, and the rest
        // decodes as from the start. An Opus decoder warms up again after a
        // seek, so it meets the continuous decoding within its error there.
        for (const double seconds : {1.2345, 0.1, 2.0}) {
            SCOPED_TRACE(seconds);
            d->seek(seconds, abort);
            const decoded rest = rest_of(*d);
            const std::size_t from = static_cast<std::size_t>(std::floor(seconds * c.rate + 0.5)) * c.channels;
            ASSERT_EQ(rest.samples.size(), want.size() - from);
            if (c.reference != format_case::ffmpeg_libopus) {
                EXPECT_LE(largest_difference(rest.samples, want, from), tolerance(c));
                continue;
            }
            // The landing sample is the best match of the reference near it.
            const auto error_at = [&](long lag) {
                double e = 0;
                for (std::size_t i = 0; i + lag * c.channels < rest.samples.size(); ++i)
                    e += std::pow(rest.samples[i] - want[from + i + lag * c.channels], 2);
                return e;
            };
            const double exact = error_at(0);
            for (long lag = 1; lag <= 40; ++lag)
                EXPECT_LT(exact, error_at(lag)) << lag;
            double energy = 0;
            for (std::size_t i = from; i < want.size(); ++i)
                energy += want[i] * want[i];
            EXPECT_LT(exact, energy * 1e-4);
        }
        EXPECT_EQ(launches(), before) << "decoding started a program";
    }
}

TEST_F(DecodedFiles, DamagedFilesGiveADataErrorAndNeverCrash) {
    for (const format_case& c : format_cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> want;
        const std::string good = bytes_of(make(c, want));
        const std::string damaged = at(std::string("damaged-") + c.name);
        struct {
            const char* what;
            std::string bytes;
            bool must_fail;
        } damages[] = {
            // Cut in the middle: a native FLAC or a WavPack file states its
            // length; an Ogg file's is where its last page is.
            {"truncated", good.substr(0, good.size() * 6 / 10),
             !in_ogg(c) && (c.reference == format_case::flac_d || c.reference == format_case::wvunpack)},
            {"garbage inside", good, false},
            {"headers only", good.substr(0, 200), false},
            {"no audio at all", "this is not audio at all\n", true},
        };
        for (std::size_t i = good.size() / 3; i < good.size() / 3 + 3000; ++i)
            damages[1].bytes[i] = static_cast<char>(i * 7919);
        for (const auto& damage : damages) {
            SCOPED_TRACE(damage.what);
            std::ofstream(damaged, std::ios::binary | std::ios::trunc) << damage.bytes;
            bool failed = false;
            try {
                // The standard input itself: the manager passes a file it
                // refuses as damaged on to the next input.
                service_ptr object;
                standard->open_v3(object, input_decoder::class_guid, nullptr, damaged.c_str(),
                                                      nullptr, abort);
                service_ptr_t<input_decoder> d;
                service_query_forced(d, object);
                d->initialize(0, input_flag_playback, abort);
                rest_of(*d);
                d->seek(1.0, abort);
                rest_of(*d);
            } catch (const tamberlyne_io::exception_io_data&) {
                failed = true;
            }
            if (damage.must_fail) EXPECT_TRUE(failed);
        }
    }
}

TEST_F(InProcessDecoder, ReportsReplayGainAndAppliesTheOpusHeaderGain) {
    const std::string wav = at("tone.wav");
    run({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", wav, "synth", "1.5", "sine", "500", "gain", "-6"});
    const std::string flac = at("gain.flac"), opus = at("gain.opus"), ogg = at("gain.ogg");
    run({"flac", "-s", "-f", "-T", "REPLAYGAIN_TRACK_GAIN=-3.20 dB", "-T", "REPLAYGAIN_TRACK_PEAK=0.812345", "-T",
         "REPLAYGAIN_ALBUM_GAIN=+1.50 dB", "-o", flac, wav});
    run({"opusenc", "--quiet", "--comment", "REPLAYGAIN_TRACK_GAIN=-2.50 dB", wav, opus});
    run({"oggenc", "-Q", "-c", "REPLAYGAIN_TRACK_GAIN=-7.00 dB", "-c", "REPLAYGAIN_TRACK_PEAK=0.5", "-o", ogg, wav});
    const std::string mp3 = at("gain.mp3");
    run({"lame", "--quiet", "--tv", "TXXX=REPLAYGAIN_TRACK_GAIN=-4.10 dB", "--tv", "TXXX=REPLAYGAIN_ALBUM_GAIN=+0.70 dB",
         wav, mp3});
    struct {
        const std::string& path;
        float track_gain, album_gain;
    } cases[] = {{flac, -3.2f, 1.5f},
                 {opus, -2.5f, replaygain_record{}.album_gain},
                 {ogg, -7.0f, replaygain_record{}.album_gain},
                 {mp3, -4.1f, 0.7f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        file_info_impl info;
        decoder(c.path)->get_info(0, info, abort);
        EXPECT_FLOAT_EQ(info.load_replaygain().track_gain, c.track_gain);
        EXPECT_FLOAT_EQ(info.load_replaygain().album_gain, c.album_gain);
        EXPECT_GT(std::atoi(technical(info, "bitrate").c_str()), 0);
        EXPECT_NE(technical(info, "codec"), "");
    }

    // The header gain that the gain tools write is heard: the decoding is the
    // reference decoder's, which applies it too, within float rounding.
    {
        tamberlyne_io::file_ptr f =
            tamberlyne_io::filesystem::g_open(opus.c_str(), tamberlyne_io::open_mode_write_existing, abort);
        ffmpeg_decoder::opus_header_gain_write(*f, -4.75, abort);
    }
    const std::string raw = at("gain.raw");
    run({"ffmpeg", "-v", "error", "-request_sample_fmt", "flt", "-c:a", "libopus", "-i", opus, "-f", "f32le", "-c:a", "pcm_f32le", "-y", raw});
    const std::vector<double> want = floats(bytes_of(raw));
    service_ptr_t<input_decoder> d = decoder(opus);
    file_info_impl info;
    d->get_info(0, info, abort);
    EXPECT_EQ(technical(info, "opus_header_gain"), "-4.75");
    d->initialize(0, 0, abort);
    const decoded got = rest_of(*d);
    ASSERT_EQ(got.samples.size(), want.size());
    const double scale = std::pow(10.0, -4.75 / 20);
    double peak = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_NEAR(got.samples[i], want[i], 1e-6) << i;
        peak = std::max(peak, std::abs(got.samples[i]));
    }
    // -6 dB of the tone, less the header gain.
    EXPECT_NEAR(peak, 0.5 * scale, 0.02);
}

TEST_F(InProcessDecoder, LeavesTagWritingToTheExternalDecoder) {
    const std::string flac = at("w.flac"), mp3 = at("w.mp3");
    run({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", flac, "synth", "0.5", "sine", "300"});
    run({"lame", "--quiet", flac, mp3});
    for (const std::string& path : {flac, mp3}) {
        SCOPED_TRACE(path);
        GUID winner{};
        open(input_info_writer::class_guid, path, nullptr, &winner);
        EXPECT_EQ(winner, ffmpeg_decoder::ffmpeg_input_entry::guid);
    }
}

// Without the first frame that states the encoder's delay and padding, an
// MP3 file's length is an estimate from its bit rate: the decoding is still
// the reference decoder's to the last sample, and neither the estimate's
// end nor a seek beyond the real end is taken for damage.
TEST_F(InProcessDecoder, AnMp3FileWithoutItsLengthDecodesToItsRealEnd) {
    const std::string wav = at("plain.wav"), mp3 = at("plain.mp3"), raw = at("plain.raw");
    run({"sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "3", "sine", "300-3000", "gain", "-3"});
    run({"lame", "--quiet", "-t", "-b", "128", wav, mp3});
    run({"ffmpeg", "-v", "error", "-request_sample_fmt", "flt", "-c:a", "mp3float", "-i", mp3, "-f", "f32le", "-c:a",
         "pcm_f32le", "-y", raw});
    const std::vector<double> want = floats(bytes_of(raw));
    const std::size_t before = launches();
    service_ptr_t<input_decoder> d = decoder(mp3);
    ASSERT_TRUE(d.is_valid());
    file_info_impl info;
    d->get_info(0, info, abort);
    EXPECT_NEAR(info.get_duration(), want.size() / 2 / 44100.0, 0.2);
    d->initialize(0, input_flag_playback, abort);
    const decoded all = rest_of(*d);
    ASSERT_EQ(all.samples.size(), want.size());
    EXPECT_LE(largest_difference(all.samples, want, 0), 4e-6);
    d->seek(1.5, abort);
    const decoded rest = rest_of(*d);
    const std::size_t from = 66150 * 2; // 1.5 s
    ASSERT_EQ(rest.samples.size(), want.size() - from);
    EXPECT_LE(largest_difference(rest.samples, want, from), 4e-6);
    d->seek(3600, abort);
    EXPECT_TRUE(rest_of(*d).samples.empty());
    EXPECT_EQ(launches(), before) << "decoding started a program";
}

} // namespace
