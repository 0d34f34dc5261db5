// The audio decoder over the media decoding library, and its two inputs.
#include "plugins/video/input/ffmpeg/ffmpeg_decoder.h"

#include <poll.h>

#include <algorithm>
#include <boost/regex.hpp>
#include <cmath>

#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/inet/providers/provider_factory.h"
#include "plugins/video/inet/http/request.h"
#include "sdk/playback/channel_mask.h"
#include "sdk/service/exceptions.h"

namespace ff {

// Turns the frame's planar samples, one array per channel, into interleaved doubles. The buffer
// only grows and is reused, so the returned pointer holds good until the next call. 16-bit samples
// are scaled by 1/32768, so -32768 becomes -1.0 and 16384 becomes 0.5; float samples keep their
// value. The planes are read through extended_data because data has room for only eight, and
// initialize lets up to 18 channels through.
const double* SampleFmtChanger::Convert(const AVFrame& frame) {
    const std::size_t count = std::size_t(frame.nb_samples);
    const std::size_t need = count * std::size_t(m_channels);
    if (m_buffer.size() < need) m_buffer.resize(need);
    for (std::size_t s = 0; s < count; ++s) {
        for (int c = 0; c < m_channels; ++c) {
            double v;
            if (m_format == AV_SAMPLE_FMT_S16P)
                v = reinterpret_cast<const int16_t*>(frame.extended_data[c])[s] * (1.0 / 32768.0);
            else
                v = reinterpret_cast<const float*>(frame.extended_data[c])[s];
            // With two channels, sample 3 of channel 1 lands at index 3 * 2 + 1 = 7.
            m_buffer[s * std::size_t(m_channels) + std::size_t(c)] = v;
        }
    }
    return m_buffer.data();
}

// Accepts planar 16-bit and planar float, with a raw bit depth that matches the format or is 0,
// meaning not stated. Anything else returns AVERROR(EINVAL) and leaves out as it was; initialize
// turns that into an exception.
int CreateSampleFmtChanger(int channels, AVSampleFormat format, int bits,
                           std::shared_ptr<SampleFmtChanger>& out) {
    if (format == AV_SAMPLE_FMT_S16P && (bits == 0 || bits == 16)) {
        out = std::make_shared<SampleFmtChanger>(format, channels);
        return 0;
    }
    if (format == AV_SAMPLE_FMT_FLTP && (bits == 0 || bits == 32)) {
        out = std::make_shared<SampleFmtChanger>(format, channels);
        return 0;
    }
    return AVERROR(EINVAL);
}

} // namespace ff

namespace zu {

using util::log::Logger;
using util::log::Severity;

namespace {

constexpr double kBitrateInterval = 0.5; // s between "bitrate" reports

// Frees through the same function table that allocated the packet, so memory never passes between
// two copies of the library. The library nulls the pointer it is given, which here is the local
// parameter.
struct PacketFree {
    void operator()(AVPacket* p) const { ff::avcodec().av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { ff::avutil().av_frame_free(&f); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;

} // namespace

// Takes the caller's abort event for one call and clears it however the
// call ends.
struct FfmpegDecoder::Guard {
    Guard(AbortBridge& bridge, abort_callback& abort) : m_bridge(bridge) { bridge.Take(abort); }
    ~Guard() { m_bridge.Clear(); }
    AbortBridge& m_bridge;
};

// The timer starts here, so the first bitrate report comes more than half a second after
// construction at the earliest.
FfmpegDecoder::FfmpegDecoder() : m_timer(std::chrono::steady_clock::now()) {}

// The stream entries go before the format context, because their AVStream pointers point into it.
FfmpegDecoder::~FfmpegDecoder() {
    m_queue.clear();
    m_changer.reset();
    m_handles.streams.clear();
    m_handles.format.reset();
}

// Must come before initialize, which throws while no media is set. A null pointer throws here and
// leaves the earlier media in place.
void FfmpegDecoder::SetMedia(int32_t type, const sa::Media* media) {
    if (!media) throw tamberlyne_io::exception_io_data();
    m_media = *media;
    m_type = type;
}

uint32_t FfmpegDecoder::get_subsong(uint32_t index) {
    if (index != 0) throw tamberlyne_io::exception_io_data();
    return 0;
}

// Copies the listed fields that m_info holds and leaves the caller's value where m_info has none.
// The values come from initialize, so they are missing before it has run.
void FfmpegDecoder::get_info(uint32_t subsong, file_info& info, abort_callback&) {
    if (subsong != 0) throw tamberlyne_io::exception_io_data();
    for (const char* name : {"samplerate", "channels", "bitrate", "codec", "encoding"}) {
        const std::size_t at = m_info.find_info_field(name);
        if (at != SIZE_MAX && at < m_info.count_info_fields())
            info.replace_info_field(name, m_info.info_value_at(at));
    }
    info.set_duration(m_info.get_duration());
}

t_filestats FfmpegDecoder::get_file_stats(abort_callback&) {
    t_filestats stats;
    stats.m_size = tamberlyne_io::filesize_invalid;
    stats.m_timestamp = 0;
    return stats;
}

// The library calls this during blocking work, and a non-zero answer makes it give up with an
// error. The opaque pointer is the decoder itself, as set in initialize, so the decoder must
// outlive the format context.
int FfmpegDecoder::Interrupt(void* opaque) {
    return static_cast<FfmpegDecoder*>(opaque)->m_bridge.Aborted() ? 1 : 0;
}

// Lets zero and positive results through, such as a stream index, and throws for negative ones.
// The order matters: an aborted call also returns an error code, so the abort is tested first,
// then an error the input itself reported, and only then is the library's general text used.
void FfmpegDecoder::Check(int rc) {
    if (rc >= 0) return;
    if (m_bridge.Aborted()) throw tamberlyne_io::exception_aborted();
    CheckUpstream();
    const std::string text = ff::StrError(rc);
    Logger(Severity::error) << text;
    throw tamberlyne_io::exception_io_data(text.c_str());
}

// Opens the input through the virtual open, probes it, picks the best audio stream and opens its
// decoder. The results go into m_handles for run and seek, and into m_info and the media's audio
// stream for display. Any failure throws.
void FfmpegDecoder::initialize(uint32_t subsong, uint32_t, abort_callback& abort) {
    if (subsong != 0) throw tamberlyne_io::exception_io("cannot initialize non-zero subsongs");
    Guard guard(m_bridge, abort);
    if (!m_media) throw tamberlyne_io::exception_io_data();
    ff::InstallLogBridge();
    // Set before open, since an input copies the callback into its format context there and the
    // opening itself must already be interruptible.
    m_handles.interrupt = {&FfmpegDecoder::Interrupt, this};
    open(m_handles, *m_media, m_type, abort);
    AVFormatContext* fc = m_handles.format->get();
    Check(ff::avformat().avformat_find_stream_info(fc, nullptr));

    const AVCodec* decoder = nullptr;
    // Returns the stream's index or a negative error, and fills in the decoder that suits the
    // stream.
    const int index = ff::avformat().av_find_best_stream(fc, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    Check(index);
    auto cc = ff::MakeCodecContext(ff::avcodec().avcodec_alloc_context3(decoder));
    if (!cc) Check(AVERROR(ENOMEM));
    AVStream* stream = fc->streams[index];
    Check(ff::avcodec().avcodec_parameters_to_context(cc.get(), stream->codecpar));
    // This is only a wish: a decoder that cannot deliver interleaved float keeps its own format,
    // so the real format is looked at again after avcodec_open2.
    cc->request_sample_fmt = AV_SAMPLE_FMT_FLT;
    cc->pkt_timebase = stream->time_base;
    Check(ff::avcodec().avcodec_open2(cc.get(), decoder, nullptr));
    m_handles.streams.push_back({decoder, stream, cc, index});
    // AV_NOPTS_VALUE is the smallest 64-bit number and would wreck the sums in run and seek, so a
    // stream without a start time counts from 0.
    m_startTime = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;

    const int channels = cc->ch_layout.nb_channels;
    if (channels < 1 || channels > 18) {
        Logger(Severity::debug) << "unexpected channel count: " << channels;
        throw tamberlyne_io::exception_io_unsupported_format();
    }
    // Interleaved float needs no changer, as run widens it directly. Every other format must be
    // one the changer accepts, or initialization ends here.
    if (cc->sample_fmt != AV_SAMPLE_FMT_FLT)
        Check(ff::CreateSampleFmtChanger(channels, cc->sample_fmt, cc->bits_per_raw_sample, m_changer));

    // The container's duration is in microseconds: 183500000 gives 183.5 s. It also replaces the
    // duration held by the media's audio stream.
    if (fc->duration != AV_NOPTS_VALUE && fc->duration >= 1) {
        const double length = double(fc->duration) * 1e-6;
        m_info.set_duration(length);
        if (auto* audio = sa::GetFirstAudioStream(*m_media)) {
            audio->Erase("duration");
            sa::SetDuration(*audio, length);
        }
    } else {
        // Without a container duration the media's own is used with its sign dropped, so -200
        // counts as 200 s. Zero or a missing value leaves the duration unset.
        const double own = std::fabs(ctx::GetDouble(m_media->props, "duration").value_or(0));
        if (own != 0) m_info.set_duration(own);
    }
    if (const AVCodecDescriptor* d = ff::avcodec().avcodec_descriptor_get(cc->codec_id)) {
        m_info.replace_info_field("codec", d->name);
        // A codec can carry both flags when it has lossy and lossless modes; the encoding field is
        // then left alone, because the codec alone does not settle it.
        const bool lossy = d->props & AV_CODEC_PROP_LOSSY, lossless = d->props & AV_CODEC_PROP_LOSSLESS;
        if (lossy && !lossless) m_info.replace_info_field("encoding", "lossy");
        if (lossless && !lossy) m_info.replace_info_field("encoding", "lossless");
    }
    m_info.set_info_number("samplerate", cc->sample_rate);
    m_info.set_info_number("channels", channels);
    if (auto* audio = sa::GetFirstAudioStream(*m_media)) {
        audio->Erase("sample_rate");
        audio->Set("sample_rate", std::to_string(cc->sample_rate));
        audio->Erase("channels");
        audio->Set("channels", std::to_string(channels));
        audio->Erase("channel_layout");
        // The mask member of the union is meaningful only for the native channel order; for the
        // other orders 0 is written.
        const uint64_t mask = cc->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? cc->ch_layout.u.mask : 0;
        audio->Set("channel_layout", std::to_string(mask));
    }
}

// Appends one chunk for run to hand out. count is the length after trimming, while skip is the
// number of leading samples per channel to step over: a skip of 100 in stereo starts at value 200.
// run passes null samples for the gap after a seek. The speaker layout follows from the channel
// count alone, not from the stream's mask.
void FfmpegDecoder::Queue(const double* samples, std::size_t count, int skip) {
    const auto& s = m_handles.streams.front();
    const uint32_t channels = uint32_t(s.codec->ch_layout.nb_channels);
    auto chunk = std::make_unique<audio_chunk_impl>();
    audio_chunk_format format{uint32_t(s.codec->sample_rate), channels, channel_config_from_count(channels)};
    audio_chunk_set_data(*chunk, samples ? samples + std::size_t(skip) * channels : nullptr, count, format);
    m_queue.push_back(std::move(chunk));
}

// Hands out one chunk per call. Packets are read and decoded only while the queue is empty; one
// packet may yield several frames, and the extra ones wait for later calls. Returns false once the
// file has ended, the decoder is drained and the queue is empty.
bool FfmpegDecoder::run(audio_chunk& chunk, abort_callback& abort) {
    Guard guard(m_bridge, abort);
    if (m_handles.streams.empty()) throw tamberlyne_io::exception_io_data();
    const auto& s = m_handles.streams.front();
    AVCodecContext* cc = s.codec.get();
    const int rate = cc->sample_rate;
    const int channels = cc->ch_layout.nb_channels;
    bool loggedIgnored = false;
    bool ended = false;
    while (m_queue.empty() && !ended) {
        Packet packet(ff::avcodec().av_packet_alloc());
        if (!packet) Check(AVERROR(ENOMEM));
        const int rc = ff::avformat().av_read_frame(m_handles.format->get(), packet.get());
        if (rc == AVERROR_EOF) {
            packet.reset(ff::avcodec().av_packet_alloc());
        } else {
            Check(rc);
        }
        // Also looked at after a plain end of file, so that an error stored by the input is raised
        // instead of passing for the end of the track.
        CheckUpstream();
        if (abort.is_aborting()) throw tamberlyne_io::exception_aborted();
        // Packets of other streams are skipped, but the end of file must go on to the decoder
        // whatever the index says.
        if (rc != AVERROR_EOF && packet->stream_index != s.index) continue;
        // A null packet tells the decoder to give out the frames it still holds. Repeating it on
        // the next round returns AVERROR_EOF, which the next line lets pass.
        const int sent = ff::avcodec().avcodec_send_packet(cc, rc == AVERROR_EOF ? nullptr : packet.get());
        if (sent < 0 && sent != AVERROR_EOF && sent != AVERROR(EAGAIN)) Check(sent);
        // A target of 0 means no seek is pending. Once a frame of this packet has met a pending
        // target, the whole packet stays out of the bitrate count, so bytes and samples keep
        // matching.
        bool counted = m_seekTarget == 0;
        bool packetCounted = false;
        int received = 0;
        int last = 0;
        for (;;) {
            Frame frame(ff::avutil().av_frame_alloc());
            if (!frame) Check(AVERROR(ENOMEM));
            last = ff::avcodec().avcodec_receive_frame(cc, frame.get());
            if (last < 0) break;
            ++received;
            int skip = 0;
            // Trims to the exact target. With the target at 48000 and frames of 1024 samples, a
            // frame at 46080 ends at 47104 and is dropped; one at 47104 loses its first 896
            // samples and queues 128; one at 48200 is preceded by 200 silent samples. A frame
            // without a timestamp is queued whole and the target stays pending.
            if (m_seekTarget != 0) {
                counted = false;
                if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
                    const int64_t t = m_seekTarget;
                    // Gives the frame's position in samples from the stream's start. With a time
                    // base of 1/90000, a start of 126000 and a timestamp of 216000, the difference
                    // of 90000 becomes 48000 at 48 kHz.
                    const int64_t p = ff::avutil().av_rescale_q(frame->best_effort_timestamp - m_startTime,
                                                                s.stream->time_base, {1, rate});
                    if (p < t && !loggedIgnored) {
                        Logger(Severity::verbose) << "ignored after seek: " << (t - p) * 1000 / rate;
                        loggedIgnored = true;
                    }
                    if (t >= p + frame->nb_samples) continue;
                    if (p < t) {
                        m_seekTarget = 0;
                        skip = int(t - p);
                    } else if (p == t) {
                        m_seekTarget = 0;
                    } else {
                        Logger(Severity::verbose) << "silenced after seek: " << (p - t) * 1000 / rate;
                        Queue(nullptr, std::size_t(p - t), 0);
                        m_seekTarget = 0;
                    }
                }
            }
            // Both branches yield interleaved doubles: the changer handles planar frames, and
            // interleaved float is widened from data[0], which holds all channels.
            const double* samples = nullptr;
            std::vector<double> widened;
            if (m_changer) {
                samples = m_changer->Convert(*frame);
            } else {
                const std::size_t n = std::size_t(frame->nb_samples) * std::size_t(channels);
                widened.resize(n);
                const float* from = reinterpret_cast<const float*>(frame->data[0]);
                for (std::size_t i = 0; i < n; ++i)
                    widened[i] = from[i];
                samples = widened.data();
            }
            if (counted) {
                m_samples += frame->nb_samples;
                // The packet's size is added once, however many frames it yields, while the
                // samples of each frame are added.
                if (!packetCounted) {
                    m_bytes += packet->size;
                    packetCounted = true;
                }
            }
            Queue(samples, std::size_t(frame->nb_samples - skip), skip);
        }
        // AVERROR(EAGAIN) means the decoder wants another packet and AVERROR_EOF that it is
        // drained; any other code is a real failure.
        if (last != AVERROR(EAGAIN) && last != AVERROR_EOF) Check(last);
        // Both conditions are needed: a drain that still yielded frames, even ones dropped by the
        // trimming, gets another round before the end is declared.
        if (received == 0 && last == AVERROR_EOF) ended = true;
    }
    if (m_queue.empty()) return false;
    const auto& first = *m_queue.front();
    audio_chunk_set_data(chunk, first.get_data(), first.get_sample_count(),
                         {first.get_sample_rate(), first.get_channels(), first.get_channel_config()});
    // Comes last because first refers to the element being removed.
    m_queue.pop_front();
    return true;
}

// Moves the demuxer to a point at or before the target and leaves the exact cut to run. A refused
// seek throws before the decoder, the queue and the old target are touched.
void FfmpegDecoder::seek(double x, abort_callback& abort) {
    Guard guard(m_bridge, abort);
    if (m_handles.streams.empty()) throw tamberlyne_io::exception_io_data();
    const auto& s = m_handles.streams.front();
    // Positions count from the stream's own start: an offset stream (a
    // transport stream starts at 1.4 s) seeks to the same point in its audio.
    const AVRational micro{1, 1000000};
    const int64_t ts =
        ff::avutil().av_rescale_q(int64_t(x * 1000000), micro, s.stream->time_base) + m_startTime;
    // The earliest point accepted lies half a second before the target, but not before the
    // stream's start. For x = 10 with a time base of 1/90000 and a start of 126000, the window is
    // 981000 to 1026000.
    const int64_t min =
        ff::avutil().av_rescale_q(int64_t((x > 0.5 ? x - 0.5 : 0) * 1000000), micro, s.stream->time_base) +
        m_startTime;
    Check(ff::avformat().avformat_seek_file(m_handles.format->get(), s.index, min, ts, ts, 0));
    // The decoder and the queue still hold audio from the old position, which would otherwise play
    // before the new one.
    ff::avcodec().avcodec_flush_buffers(s.codec.get());
    m_queue.clear();
    // Counted in samples per channel: 2.5 s at 48 kHz is 120000. A seek to 0 gives 0, which run
    // takes as nothing to trim.
    m_seekTarget = int64_t(double(s.codec->sample_rate) * x);
}

// Media that does not say whether it is live counts as seekable here.
bool FfmpegDecoder::can_seek() {
    if (!m_media) return false;
    return !ctx::GetLive(m_media->props).value_or(false);
}

// Reports the average bitrate since the last report: 20000 bytes over 24000 samples at 48 kHz make
// 320 kbit/s. The counters are cleared only with a report, so until then they go on adding up. The
// 64-bit rate keeps the product from overflowing, as it is already 7680000000 in this example.
bool FfmpegDecoder::get_dynamic_info(file_info& info, double&) {
    if (m_bytes == 0 || m_samples == 0 || m_handles.streams.empty()) return true;
    const int64_t rate = m_handles.streams.front().codec->sample_rate;
    const int64_t kbps = m_bytes * rate * 8 / m_samples / 1000;
    const auto now = std::chrono::steady_clock::now();
    if (kbps != 0 && std::chrono::duration<double>(now - m_timer).count() > kBitrateInterval) {
        m_timer = now;
        m_bytes = 0;
        m_samples = 0;
        info.set_info_number("bitrate", kbps);
    }
    return true;
}

// --- the data-provider input ---

// Keeps the first error a provider reports; the decoder raises it on its
// own thread after the library's call returned (an exception must not
// cross the library's frames).
class FfmpegDecoderDp::Sink final : public data::provider::notify::sink::Sink {
public:
    // The payload of an error event must be a std::string, or any_cast throws. Later errors leave
    // the first one in place.
    bool Handle(data::provider::notify::Event& event) override {
        if (event.kind == data::provider::notify::Error) {
            std::lock_guard lock(m_lock);
            if (!m_error) m_error = std::any_cast<std::string>(event.payload);
        }
        return false;
    }
    // The error is not cleared by reading, so once a provider has failed, each later CheckUpstream
    // throws again.
    std::optional<std::string> Error() {
        std::lock_guard lock(m_lock);
        return m_error;
    }

private:
    std::mutex m_lock; // guards m_error
    std::optional<std::string> m_error;
};

// The providers' token over the decoder's abort bridge.
class FfmpegDecoderDp::Token final : public util::abort::Abort {
public:
    // Keeps a reference to the decoder's bridge, so the token must not be used after the decoder
    // is gone, although it is handed out as a shared pointer.
    explicit Token(const AbortBridge& bridge) : m_bridge(bridge) {}
    bool IsAborted() const override { return m_bridge.Aborted(); }
    // True when the full time has passed. poll returns 0 on a timeout; a readable handle or an
    // interrupted wait gives another value and so false. Without a handle it waits the time out
    // and cannot be woken by an abort.
    bool Sleep(int32_t ms) const override {
        const int fd = m_bridge.Handle();
        if (fd < 0) {
            ::poll(nullptr, 0, ms);
            return true;
        }
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) == 0;
    }
    int GetHandle() const override { return m_bridge.Handle(); }

private:
    const AbortBridge& m_bridge;
};

FfmpegDecoderDp::FfmpegDecoderDp() : m_token(std::make_shared<Token>(m_bridge)) {}

// Needs media that is not live and a provider that answers exactly 1. Before open there is no
// adapter, so the answer is no.
bool FfmpegDecoderDp::can_seek() {
    if (!FfmpegDecoder::can_seek()) return false;
    return m_adapter && m_adapter->provider && m_adapter->provider->Seekable() == 1;
}

// Called from Check and after each read in run; before open has made the sink there is nothing to
// report.
void FfmpegDecoderDp::CheckUpstream() {
    if (!m_sink) return;
    if (auto error = m_sink->Error()) throw tamberlyne_io::exception_io(error->c_str());
}

// Sets up the adapter with its URL, abort token, parent stream and options, then lets it create
// the format context that reads through it. The adapter, sink and root are members, so they stay
// alive while the context reads from them.
void FfmpegDecoderDp::open(FfmpegHandles& handles, const sa::Media& media, int32_t type, abort_callback&) {
    auto& factory = data::provider::TheFactory();
    m_adapter = std::make_shared<data::provider::AvioWrapper>();
    m_adapter->url = ctx::GetText(&media.props, "url").value_or("");
    m_adapter->hls = ctx::GetHls(media.props).value_or(false);
    m_adapter->abort = m_token;
    m_sink = std::make_shared<Sink>();
    m_root = factory.CreateRoot(m_sink);
    m_adapter->parent_stream = m_root;
    auto readerOptions = std::make_shared<ctx::MutableImplMT>();
    readerOptions->Set("tlyn_type", std::to_string(type));
    m_adapter->reader_options = readerOptions;
    auto options = std::make_shared<ctx::MutableImplMT>();
    if (settings::net_independent_buffering.get()) options->Set("independent_buffering", "true");
    if (auto headers = sa::GetComment(media.props, "http_headers")) options->Set("http_headers", *headers);
    options->Set("yt_dash_workaround", "true");
    m_adapter->options = options;

    AVDictionary* dict = nullptr;
    Check(ff::avutil().av_dict_set(&dict, "http_persistent", "0", 0));
    auto context = m_adapter->CreateFormatContext();
    if (!context) {
        // Freed first because both of the next statements can leave by exception. The provider's
        // own error is preferred to the general text.
        ff::avutil().av_dict_free(&dict);
        CheckUpstream();
        throw tamberlyne_io::exception_io(("could not open " + sa::ShortUrlText(media)).c_str());
    }
    // The bytes come through the adapter; the URL is only the base the
    // demuxer resolves playlist entries against (an HLS list refuses an
    // empty one).
    const int rc = context->Open(m_adapter->url.c_str(), &dict);
    // Opening leaves the options it did not use in the dictionary, so it is freed on success and
    // failure alike, and before Check can throw.
    ff::avutil().av_dict_free(&dict);
    Check(rc);
    handles.format = context;
}

// --- the direct input ---

namespace {
std::string g_caFile = "/etc/ssl/certs/ca-certificates.crt";
}

// Options reads the path on each call, so a change applies to the streams opened afterwards, in
// the whole process.
void FfmpegDecoderFf::SetCaFileForTests(const std::string& path) {
    g_caFile = path;
}

// Rebuilds the header block line by line with a CRLF after each line kept. "Referer:
// a\r\nAccept-Encoding: gzip\n\nX: 1" becomes "Referer: a\r\nX: 1\r\n".
std::string FfmpegDecoderFf::CleanHeaders(const std::string& headers) {
    // Each line is taken whole: removing only the text of a line would leave
    // an empty line, which ends the header block of the request.
    static const boost::regex kEncoding("^accept-encoding\\s*:", boost::regex::icase);
    std::string out;
    std::size_t at = 0;
    while (at < headers.size()) {
        std::size_t end = headers.find('\n', at);
        if (end == std::string::npos) end = headers.size();
        std::string line = headers.substr(at, end - at);
        // After a last line without a newline this lies past the end of the text, which ends the
        // loop.
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || boost::regex_search(line, kEncoding)) continue;
        if (!inet::IsHeaderText(line)) {
            Logger(Severity::warning)
                << "dropped a request header line of the stream: it holds a control character";
            continue;
        }
        out += line + "\r\n";
    }
    return out;
}

// Builds the option list anew from the settings and the media each time. A missing or empty value
// is left out, except for headers, which may be empty after cleaning.
std::vector<std::pair<std::string, std::string>> FfmpegDecoderFf::Options(const sa::Media& media) {
    std::vector<std::pair<std::string, std::string>> options;
    // Keeps the library from asking servers for ICY metadata, which would be mixed into the
    // stream.
    options.emplace_back("icy", "0");
    const std::string agent = settings::net_user_agent.get().c_str();
    if (!inet::IsHeaderText(agent))
        Logger(Severity::warning) << "the User-Agent setting holds a control character and is not used";
    else if (!agent.empty())
        options.emplace_back("user_agent", agent);
    if (auto headers = sa::GetComment(media.props, "http_headers"))
        options.emplace_back("headers", CleanHeaders(*headers));
    options.emplace_back("reconnect", "1");
    // The setting's range, then the library's own limit for this option
    // (its microseconds must fit 32 bits), which refuses the whole open above it.
    constexpr int64_t kLibraryMaxDelay = 4294;
    // A setting of -5 gives 0 and 86400 gives 4294. In microseconds 4294 s is 4294000000, just
    // below the 32-bit limit of 4294967296, which 4295 s would pass.
    const int64_t delay =
        std::min(std::clamp<int64_t>(int64_t(settings::net_max_delay.get()), 0, 86400), kLibraryMaxDelay);
    options.emplace_back("reconnect_delay_max", std::to_string(delay));
    // A URL from a site reaches only the network protocols, and servers are
    // checked against the system's certificates.
    const bool hls = ctx::GetHls(media.props).value_or(false);
    // The list names the lower layers as well, because https runs over tls and tcp and each nested
    // protocol is checked against it.
    options.emplace_back("protocol_whitelist",
                         hls ? "http,https,tls,tcp,crypto,hls" : "http,https,tls,tcp,crypto");
    options.emplace_back("tls_verify", "1");
    options.emplace_back("ca_file", g_caFile);
    return options;
}

// Hands the URL to the library, which does the reading itself. Options and context are prepared
// first, and the handles receive the context only after it has opened.
void FfmpegDecoderFf::open(FfmpegHandles& handles, const sa::Media& media, int32_t, abort_callback&) {
    const auto url = ctx::GetText(&media.props, "url");
    if (!url) throw tamberlyne_io::exception_io_data("media without a URL");
    AVDictionary* dict = nullptr;
    for (const auto& [k, v] : Options(media)) {
        const int rc = ff::avutil().av_dict_set(&dict, k.c_str(), v.c_str(), 0);
        if (rc < 0) {
            ff::avutil().av_dict_free(&dict);
            Check(rc);
        }
    }
    // Allocated by hand, not by avformat_open_input, so that the I/O and interrupt fields can be
    // filled in before the opening starts.
    AVFormatContext* raw = ff::avformat().avformat_alloc_context();
    if (!raw) {
        ff::avutil().av_dict_free(&dict);
        Check(AVERROR(ENOMEM));
    }
    if (handles.io) {
        raw->pb = handles.io;
        // Marks the I/O context as the caller's, so that the library does not close it with the
        // format context.
        raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    raw->interrupt_callback = handles.interrupt;
    // From here the holder owns the raw context; if the open fails, the library has already freed
    // it and the holder is empty.
    auto context = ff::MakeFormatContext(raw);
    const int rc = context->Open(url->c_str(), &dict);
    ff::avutil().av_dict_free(&dict);
    Check(rc);
    handles.format = context;
}

} // namespace zu
