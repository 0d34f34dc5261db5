// The decoder of the common compressed formats: native FLAC, Ogg FLAC, Ogg
// Vorbis, Ogg Opus, WavPack and MP3, decoded in the process by the encoders'
// readers and libraries (libFLAC, libopus, libvorbis, libwavpack and
// libsndfile, each opened the first time a file of its kind is decoded) over
// the player's file.
#include "plugins/input-std/codec_file_input.h"
#include "plugins/input-std/single_track.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "encoders/frontend/library_modules.h"
#include "encoders/sources/flac/flac_source.h"
#include "encoders/sources/libraries/sndfile_source.h"
#include "encoders/sources/libraries/wavpack_source.h"
#include "encoders/sources/ogg/ogg_source.h"
#include "encoders/sources/stream_format.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/playback/audio_chunk.h"
#include "sdk/playback/channel_mask.h"

namespace input_std {

using tamberlyne_io::exception_io_data;
using tamberlyne_io::file_ptr;
using tamberlyne_io::filesize_invalid;

namespace {

// The player's file as the readers' byte stream. The readers call it from
// inside the codec libraries' C callbacks, so nothing may be thrown through
// it: a failure (an abort among them) ends the read as the end of the data
// and is kept, and the decoder throws it once the library has returned.
class file_stream : public IInputStream {
public:
    file_stream(file_ptr file, abort_callback& abort) : m_file(std::move(file)), m_abort(&abort) {}

    void use(abort_callback& abort) { m_abort = &abort; }
    // Throws what a read or a seek met since the last call.
    void rethrow() {
        if (m_error) std::rethrow_exception(std::exchange(m_error, nullptr));
    }

    bool seekable() override { return m_file->can_seek(); }
    int64_t read(void* buffer, uint32_t count) override {
        if (m_error) return 0;
        try {
            return static_cast<int64_t>(m_file->read(buffer, count, *m_abort));
        } catch (...) {
            m_error = std::current_exception();
            return 0;
        }
    }
    int64_t seek(int64_t offset, int whence) override {
        try {
            int64_t base = 0;
            if (whence == SEEK_CUR) base = tell();
            if (whence == SEEK_END) base = size();
            if (base < 0 || base + offset < 0) return -1;
            m_file->seek(static_cast<uint64_t>(base + offset), *m_abort);
            return base + offset;
        } catch (...) {
            if (!m_error) m_error = std::current_exception();
            return -1;
        }
    }
    int64_t tell() override {
        try {
            return static_cast<int64_t>(m_file->get_position(*m_abort));
        } catch (...) {
            if (!m_error) m_error = std::current_exception();
            return -1;
        }
    }
    int64_t size() override {
        try {
            const uint64_t size = m_file->get_size(*m_abort);
            return size == filesize_invalid ? -1 : static_cast<int64_t>(size);
        } catch (...) {
            if (!m_error) m_error = std::current_exception();
            return -1;
        }
    }

private:
    file_ptr m_file;
    abort_callback* m_abort;
    std::exception_ptr m_error;
};

// MPEG audio through libsndfile, which decodes it to float, gapless (the
// encoder's delay and padding taken off) where the file's first frame says
// them. Without that frame the length is the library's estimate from the
// bit rate, so the decoding may end on either side of it.
class mpeg_audio_source : public ISeekableSource {
public:
    explicit mpeg_audio_source(std::shared_ptr<IInputStream> stream)
        : m_stream(std::move(stream)), m_module(LibSndfileModule::instance()) {
        if (!m_module.loaded()) throw std::runtime_error("libsndfile not loaded");
        SF_INFO info{};
        SNDFILE* file = m_module.open_virtual(&LibSndfileSource::virtualIO(), SFM_READ, &info, m_stream.get());
        if (!file) throw std::runtime_error(m_module.strerror(nullptr));
        const int subformat = info.format & SF_FORMAT_SUBMASK;
        if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG ||
            (subformat != SF_FORMAT_MPEG_LAYER_I && subformat != SF_FORMAT_MPEG_LAYER_II &&
             subformat != SF_FORMAT_MPEG_LAYER_III) ||
            info.channels <= 0 || info.samplerate <= 0) {
            m_module.close(file);
            throw std::runtime_error("Not an MPEG audio file");
        }
        m_handle = file;
        m_length = info.frames == SF_COUNT_MAX || info.frames < 0 ? kUnknownLength : uint64_t(info.frames);
        m_format = makeLPCMDescriptionEx(info.samplerate, static_cast<uint32_t>(info.channels), 32, 32,
                                         kAudioFormatFlagIsFloat, kAudioFormatFlagIsAlignedHigh);
    }
    ~mpeg_audio_source() override { close(); }
    mpeg_audio_source(const mpeg_audio_source&) = delete;
    mpeg_audio_source& operator=(const mpeg_audio_source&) = delete;

    uint64_t length() const override { return m_length; }
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_format; }
    const ChannelLayout* getChannels() const override { return nullptr; }
    uint64_t getPosition() override {
        if (m_ended) return m_length == kUnknownLength ? 0 : m_length;
        const sf_count_t position = m_module.seek(m_handle, 0, SEEK_CUR);
        if (position < 0) throw std::runtime_error("sf_seek() failed");
        return uint64_t(position);
    }
    size_t readSamples(void* buffer, size_t count) override {
        if (m_ended) return 0;
        const sf_count_t n = m_module.readf_float(m_handle, static_cast<float*>(buffer), sf_count_t(count));
        return n > 0 ? size_t(n) : 0;
    }
    // A seek past the last frame (an estimated length) ends the decoding.
    void seekTo(int64_t frame) override {
        m_ended = m_module.seek(m_handle, frame, SEEK_SET) < 0;
    }

private:
    void close() {
        if (m_handle) m_module.close(std::exchange(m_handle, nullptr));
    }

    std::shared_ptr<IInputStream> m_stream;
    LibSndfileModule& m_module;
    SNDFILE* m_handle = nullptr;
    uint64_t m_length = kUnknownLength;
    AudioStreamBasicDescription m_format{};
    bool m_ended = false;
};

bool starts_with(file_stream& stream, const char* magic) {
    char head[4] = {};
    stream.seek(0, SEEK_SET);
    const bool match = stream.read(head, 4) == 4 && std::memcmp(head, magic, 4) == 0;
    stream.seek(0, SEEK_SET);
    return match;
}

// The reader of the file's kind. A FLAC file may be an Ogg FLAC file by its
// content; an Ogg file is read through its first Opus, Vorbis or FLAC stream.
std::unique_ptr<ISeekableSource> open_source(const std::shared_ptr<file_stream>& stream, const char* kind,
                                             const std::string& correction_path) {
    const bool ogg = starts_with(*stream, "OggS"); // and the stream at its start
    if (std::strcmp(kind, codec_kind_mp3) == 0) return std::make_unique<mpeg_audio_source>(stream);
    if (std::strcmp(kind, codec_kind_wavpack) == 0) return std::make_unique<WavpackSource>(stream, correction_path);
    if (std::strcmp(kind, codec_kind_flac) == 0 && !ogg) return std::make_unique<FLACSource>(stream);
    if (!ogg) throw exception_io_data("Not an Ogg file");
    auto chains = std::make_shared<OggChainList>();
    OggSource::scanChains(*stream, chains.get());
    for (std::size_t i = 0; i < chains->size(); ++i)
        if (!(*chains)[i].codec.empty()) return std::make_unique<OggSource>(stream, chains, i);
    throw exception_io_data("No audio stream found");
}

class codec_decoder : public single_track<input_decoder> {
public:
    codec_decoder(file_ptr file, const char* kind, const char* path, abort_callback& abort)
        : single_track(file), m_stream(std::make_shared<file_stream>(file, abort)) {
        codec_file_read_info(m_file, kind, m_info, abort);
        // The correction file beside a WavPack file, when the file is a local one.
        std::string correction = "/nonexistent/";
        zcl::stringLite native;
        if (tamberlyne_io::filesystem::g_get_native_path(path, native, abort) && !native.is_empty())
            correction = native.c_str();
        guarded([&] { m_source = open_source(m_stream, kind, correction); });
        const AudioStreamBasicDescription& format = m_source->getSampleFormat();
        m_channels = format.mChannelsPerFrame;
        m_rate = static_cast<unsigned>(format.mSampleRate);
        m_float = (format.mFormatFlags & kAudioFormatFlagIsFloat) != 0;
        m_bytes_per_frame = format.mBytesPerFrame;
        // A reader hands over one packet or block at a time (20 ms of Opus).
        // Every chunk costs the pipeline a hand-over between its threads and a
        // pass through each stage, whatever its length: a third of a second
        // keeps that cost small beside the decoding and the decoder still a
        // second ahead in a few chunks.
        m_frames_per_chunk = std::clamp<std::size_t>(m_rate / 3, 4096, 65536);
        if (m_channels == 0 || m_rate == 0 || m_bytes_per_frame != m_channels * 4 ||
            (m_float && format.mBitsPerChannel != 32))
            throw exception_io_data("Unsupported sample format");
        m_mask = m_info.channel_mask_from_info();
        if (m_mask == 0 || static_cast<unsigned>(__builtin_popcount(m_mask)) != m_channels)
            m_mask = channel_config_from_count(m_channels);
        // The exact length the reader counts (gapless: less the Opus pre-skip);
        // an MP3 file's may be an estimate.
        m_length = m_source->length();
        m_length_exact = std::strcmp(kind, codec_kind_mp3) != 0;
        if (m_length != kUnknownLength) m_info.set_duration(static_cast<double>(m_length) / m_rate);
        // Every Opus decoder applies the identification header's output gain.
        const std::size_t gain = m_info.find_info_field("opus_header_gain");
        if (gain != field_not_found) m_scale = std::pow(10.0, std::strtod(m_info.info_value_at(gain), nullptr) / 20.0);
    }

    void initialize(uint32_t subsong, uint32_t, abort_callback& abort) override {
        if (subsong != 0) throw tamberlyne_io::exception_io_bad_subsong_index();
        seek(0, abort);
    }
    bool run(audio_chunk& chunk, abort_callback& abort) override {
        m_stream->use(abort);
        const std::size_t frames_per_chunk = m_frames_per_chunk;
        m_bytes.resize(frames_per_chunk * m_bytes_per_frame);
        std::size_t got = 0;
        guarded([&] {
            while (got < frames_per_chunk) {
                const std::size_t n =
                    m_source->readSamples(m_bytes.data() + got * m_bytes_per_frame, frames_per_chunk - got);
                if (n == 0) break;
                got += n;
            }
        });
        if (got == 0) {
            // A file that ends before the length its headers state is cut short.
            if (m_length_exact && m_length != kUnknownLength && m_source->getPosition() < m_length)
                throw tamberlyne_io::exception_io_data_truncation("Unexpected end of stream");
            return false;
        }
        // Converted straight into the chunk's own buffer.
        const std::size_t count = got * m_channels;
        chunk.set_data_size(count);
        audio_sample* out = chunk.get_data();
        if (m_float) {
            const float* in = reinterpret_cast<const float*>(m_bytes.data());
            // A scale of 1 changes no sample: the plain widening is the cheaper loop.
            if (m_scale == 1.0)
                std::copy_n(in, count, out);
            else
                for (std::size_t i = 0; i < count; ++i)
                    out[i] = in[i] * m_scale;
        } else {
            // Integers stand high in 32-bit words, whatever their depth.
            const int32_t* in = reinterpret_cast<const int32_t*>(m_bytes.data());
            constexpr double unit = 1.0 / 2147483648.0;
            for (std::size_t i = 0; i < count; ++i)
                out[i] = in[i] * unit;
        }
        chunk.set_sample_count(got);
        chunk.set_format({m_rate, m_channels, m_mask});
        return true;
    }
    void seek(double seconds, abort_callback& abort) override {
        m_stream->use(abort);
        double frame = seconds <= 0 ? 0 : std::floor(seconds * m_rate + 0.5);
        if (m_length != kUnknownLength && frame > static_cast<double>(m_length)) frame = static_cast<double>(m_length);
        guarded([&] { m_source->seekTo(static_cast<int64_t>(frame)); });
    }
    bool can_seek() override { return m_file->can_seek(); }
    bool get_dynamic_info(file_info&, double&) override { return false; }
    bool get_dynamic_info_track(file_info&, double&) override { return false; }
    void on_idle(abort_callback& abort) override { m_file->on_idle(abort); }

private:
    // Runs a reader call; what the file met comes first (an abort, a read
    // error), then the reader's own complaint as damaged data.
    template <typename Call> void guarded(Call&& call) {
        try {
            call();
        } catch (const tamberlyne_io::exception_io&) {
            m_stream->rethrow();
            throw;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            m_stream->rethrow();
            throw exception_io_data(e.what());
        }
        m_stream->rethrow();
    }

    std::shared_ptr<file_stream> m_stream;
    std::unique_ptr<ISeekableSource> m_source;
    unsigned m_channels = 0, m_rate = 0;
    uint32_t m_mask = 0, m_bytes_per_frame = 0;
    std::size_t m_frames_per_chunk = 4096;
    bool m_float = false;
    uint64_t m_length = kUnknownLength;
    bool m_length_exact = true;
    double m_scale = 1.0;
    std::vector<uint8_t> m_bytes;
};

} // namespace

service_ptr codec_file_open_decoder(const file_ptr& file, const char* kind, const char* path, abort_callback& abort) {
    return static_cast<input_decoder*>(new service_impl_t<codec_decoder>(file, kind, path, abort));
}

} // namespace input_std
