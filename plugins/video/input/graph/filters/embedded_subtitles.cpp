// The text subtitle streams of a local file: read once, cues on pins.
#include "plugins/video/input/graph/filters/embedded_subtitles.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "plugins/video/core/log/log_core.h"
#include "plugins/video/inet/media/avio_wrapper.h"
#include "plugins/video/inet/media/ff_binding.h"

namespace graph {

namespace {

// The library reads the file through this descriptor only.
class LocalFile {
public:
    // A failed open leaves the descriptor at -1 and no I/O context, which ok() reports. An open
    // interrupted by a signal is tried again. The callbacks get this object's address, so it must
    // stay where it is; copying is deleted for that reason too.
    explicit LocalFile(const std::string& path) {
        do {
            m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        } while (m_fd < 0 && errno == EINTR);
        if (m_fd >= 0) m_io = ff::MakeReadIoContext(this, &LocalFile::ReadPacket, &LocalFile::SeekPacket);
    }
    ~LocalFile() {
        // The I/O context is let go before the descriptor its callbacks read from is closed.
        m_io.reset();
        if (m_fd >= 0) ::close(m_fd);
    }
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;
    bool ok() const { return m_fd >= 0 && m_io; }
    AVIOContext* io() const { return m_io.get(); }

private:
    static int ReadPacket(void* opaque, uint8_t* buffer, int size) {
        auto* file = static_cast<LocalFile*>(opaque);
        ssize_t n;
        do {
            n = ::read(file->m_fd, buffer, std::size_t(size));
        } while (n < 0 && errno == EINTR);
        if (n < 0) return AVERROR(EIO);
        // The library expects its own end code here; a plain 0 would not count as the end of the
        // file.
        if (n == 0 && size > 0) return AVERROR_EOF;
        return int(n);
    }
    static int64_t SeekPacket(void* opaque, int64_t offset, int whence) {
        auto* file = static_cast<LocalFile*>(opaque);
        // The force flag may be combined with the other values and would spoil the comparisons
        // below.
        whence &= ~AVSEEK_FORCE;
        // A question for the size, answered without moving the read position.
        if (whence == AVSEEK_SIZE) {
            struct stat info {};
            return ::fstat(file->m_fd, &info) != 0 ? -1 : int64_t(info.st_size);
        }
        const int from = whence == SEEK_CUR ? SEEK_CUR : whence == SEEK_END ? SEEK_END : SEEK_SET;
        const off_t at = ::lseek(file->m_fd, offset, from);
        return at < 0 ? AVERROR(errno) : int64_t(at);
    }

    int m_fd = -1;
    std::shared_ptr<AVIOContext> m_io;
};

// Lists the codecs whose packets CueText can turn into lines. A codec added here needs its packet
// layout handled there.
bool IsTextSubtitle(AVCodecID codec) {
    switch (codec) {
    case AV_CODEC_ID_SUBRIP:
    case AV_CODEC_ID_TEXT:
    case AV_CODEC_ID_WEBVTT:
    case AV_CODEC_ID_MOV_TEXT:
    case AV_CODEC_ID_ASS:
    case AV_CODEC_ID_SSA:
        return true;
    default:
        return false;
    }
}

// Flags of 0 match the whole key without regard to case. A missing entry gives an empty string.
std::string Tag(AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* entry = ff::avutil().av_dict_get(metadata, key, nullptr, 0);
    return entry && entry->value ? entry->value : "";
}

// A packet's caption as plain lines.
std::string CueText(AVCodecID codec, const uint8_t* data, int size) {
    if (!data || size <= 0) return {};
    std::string text(reinterpret_cast<const char*>(data), std::size_t(size));
    if (codec == AV_CODEC_ID_MOV_TEXT) {
        // A 16-bit length, the text, then style boxes.
        if (text.size() < 2) return {};
        // The length is stored high byte first: 0x00 0x05 means five bytes of text, and what
        // follows them is left out. The minimum below guards against a length larger than the
        // packet.
        const std::size_t length = std::size_t(uint8_t(text[0])) << 8 | uint8_t(text[1]);
        text = text.substr(2, std::min(length, text.size() - 2));
    } else if (codec == AV_CODEC_ID_ASS || codec == AV_CODEC_ID_SSA) {
        // ReadOrder, Layer, Style, Name, MarginL, MarginR, MarginV, Effect, Text.
        std::size_t at = 0;
        // Skips exactly eight commas, because the text may hold commas itself:
        // "0,0,Default,,0,0,0,,Hi, you" leaves "Hi, you". With fewer commas the cue is empty.
        for (int field = 0; field < 8 && at != std::string::npos; ++field) {
            at = text.find(',', at);
            if (at != std::string::npos) ++at;
        }
        text = at == std::string::npos ? std::string() : text.substr(at);
        std::string plain;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Style overrides in braces are dropped, so "{\i1}Hi{\i0}" becomes "Hi". A brace that
            // is never closed ends the text there.
            if (text[i] == '{') {
                const std::size_t end = text.find('}', i);
                if (end == std::string::npos) break;
                i = end;
            } else if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'N' || text[i + 1] == 'n')) {
                plain += '\n';
                ++i;
            } else {
                plain += text[i];
            }
        }
        text = plain;
    }
    // A cue's lines: no carriage returns, no empty line (it would end the
    // cue in SubRip), no terminator.
    std::string lines;
    // "a\r\n\r\nb\n" becomes "a\nb": the second line break is skipped because the first was just
    // added, and the last one is removed after the loop.
    for (char c : text) {
        if (c == '\0') break;
        if (c == '\r') continue;
        if (c == '\n' && (lines.empty() || lines.back() == '\n')) continue;
        lines += c;
    }
    while (!lines.empty() && lines.back() == '\n') lines.pop_back();
    return lines;
}

// 3723004 ms gives "01:02:03,004". Times before the first picture become 0, and hours may grow
// past two digits.
std::string SrtTime(int64_t ms) {
    if (ms < 0) ms = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld,%03lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000));
    return text;
}

// The library asks this between reads; a blocked open or read returns.
int GiveUp(void* opaque) {
    const auto* give_up = static_cast<const std::function<bool()>*>(opaque);
    // An empty function means that nobody wants to stop the read.
    return *give_up && (*give_up)() ? 1 : 0;
}

} // namespace

// Reads the whole file in one pass and builds a SubRip text for each text subtitle stream. The
// result is empty when the file does not open, has no such stream, or the caller gave up.
std::vector<EmbeddedTrack> ReadEmbeddedSubtitles(const std::string& path, const std::function<bool()>& give_up) {
    std::vector<EmbeddedTrack> tracks;
    try {
        LocalFile file(path);
        if (!file.ok()) return tracks;
        AVFormatContext* raw = ff::avformat().avformat_alloc_context();
        if (!raw) return tracks;
        raw->pb = file.io();
        // Tells the library that the I/O context belongs to the caller, so closing the format
        // context leaves it alone.
        raw->flags |= AVFMT_FLAG_CUSTOM_IO;
        raw->interrupt_callback = {&GiveUp, const_cast<std::function<bool()>*>(&give_up)};
        // The context closes before the file it reads through.
        ff::FormatContextPtr context = ff::MakeFormatContext(raw);
        // The location is empty because the bytes come through the I/O context set above.
        if (context->Open("", nullptr) < 0 || !context->opened()) return tracks;
        AVFormatContext* format = context->get();
        if (ff::avformat().avformat_find_stream_info(format, nullptr) < 0) return tracks;
        std::map<int, std::size_t> streams; // stream index -> track
        std::vector<std::string> srt;
        std::vector<int> cues;
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            AVStream* stream = format->streams[i];
            if (stream->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE || !IsTextSubtitle(stream->codecpar->codec_id)) {
                // Lets the demuxer leave out packets that nobody here would read.
                stream->discard = AVDISCARD_ALL;
                continue;
            }
            // The size before the push is the new track's index: subtitle streams 2 and 3 of a
            // file become tracks 0 and 1. The cue counters grow in step with the tracks.
            streams[int(i)] = tracks.size();
            tracks.push_back({Tag(stream->metadata, "language"), Tag(stream->metadata, "title"), {}});
            cues.push_back(0);
        }
        if (tracks.empty()) return tracks;
        // The pictures are timed from the video stream's first timestamp:
        // the cues are too.
        int64_t videoStart = 0;
        const int video = ff::avformat().av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        // Without a video stream, or with an unknown start, the cues keep the file's own times.
        if (video >= 0) {
            const AVStream* stream = format->streams[video];
            if (stream->start_time != AV_NOPTS_VALUE)
                videoStart = ff::avutil().av_rescale_q(stream->start_time, stream->time_base, AVRational{1, 1000});
            format->streams[video]->discard = AVDISCARD_ALL;
        }
        AVPacket* packet = ff::avcodec().av_packet_alloc();
        if (!packet) return {};
        for (;;) {
            // Asked for each packet as well, since the library asks only around its own blocking
            // reads and buffered packets may need none.
            if (GiveUp(const_cast<std::function<bool()>*>(&give_up))) {
                tracks.clear();
                break;
            }
            const int rc = ff::avformat().av_read_frame(format, packet);
            // The end of the file and a read error both end the loop; cues gathered before an
            // error are kept.
            if (rc < 0) break;
            const auto found = streams.find(packet->stream_index);
            const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            // A cue needs a start and a length. The decoding time stands in for a missing
            // presentation time, but without a duration there is no stop and the packet is
            // skipped.
            if (found != streams.end() && pts != AV_NOPTS_VALUE && packet->duration > 0) {
                AVStream* stream = format->streams[packet->stream_index];
                const std::string text = CueText(stream->codecpar->codec_id, packet->data, packet->size);
                if (!text.empty()) {
                    // A packet at 90000 in units of 1/90000 s is at 1000 ms; with the video
                    // starting at 400 ms the cue starts at 600 ms.
                    const int64_t start =
                        ff::avutil().av_rescale_q(pts, stream->time_base, AVRational{1, 1000}) - videoStart;
                    // The sum is converted, not the duration alone, so a cue that ends where the
                    // next begins is rounded to the same millisecond.
                    const int64_t stop =
                        ff::avutil().av_rescale_q(pts + packet->duration, stream->time_base, AVRational{1, 1000}) -
                        videoStart;
                    EmbeddedTrack& track = tracks[found->second];
                    // Numbers start at 1 in each track, and the blank line at the end closes the
                    // cue.
                    track.srt += std::to_string(++cues[found->second]) + "\n" + SrtTime(start) + " --> " +
                                 SrtTime(stop) + "\n" + text + "\n\n";
                }
            }
            // Skipped packets are released too, as the same packet is filled again in the next
            // round.
            ff::avcodec().av_packet_unref(packet);
        }
        ff::avcodec().av_packet_free(&packet);
        // A read cut short holds only some of the cues.
        if (GiveUp(const_cast<std::function<bool()>*>(&give_up))) tracks.clear();
    } catch (const std::exception& e) {
        // The library could not be had: no embedded subtitles.
        util::log::Logger(util::log::Severity::debug) << "embedded subtitles: " << e.what();
        return {};
    }
    return tracks;
}

EmbeddedSubtitlesFilter::EmbeddedSubtitlesFilter(const std::vector<EmbeddedTrack>& tracks)
    : BaseFilter(CLSID_EmbeddedSubtitles, "Embedded subtitles") {
    for (const auto& track : tracks) {
        HRESULT hr = S_OK;
        const std::string name = !track.title.empty() ? track.title : track.language;
        // The number of pins so far is the new pin's index, so pins keep the order of the tracks.
        // The title names a pin, or the language when there is no title.
        auto pin = std::make_unique<CSubtitleStream>(int32_t(m_pins.size()), &hr, this, track.language, name);
        // The text is set before the pin joins the list, so GetPin does not hand out a pin without
        // its cues.
        pin->SetSubtitles(track.srt);
        m_pins.push_back(std::move(pin));
    }
}

EmbeddedSubtitlesFilter::~EmbeddedSubtitlesFilter() {
    // The pins' threads end before the pins go.
    Stop();
}

BasePin* EmbeddedSubtitlesFilter::GetPin(int n) {
    if (n < 0 || n >= GetPinCount()) return nullptr;
    return m_pins[std::size_t(n)].get();
}

// Null means that there is nothing to show, so no filter without pins is made.
ComPtr<IBaseFilter> CreateEmbeddedSubtitles(const std::string& path, const std::function<bool()>& give_up) {
    const auto tracks = ReadEmbeddedSubtitles(path, give_up);
    if (tracks.empty()) return nullptr;
    return ComPtr<IBaseFilter>::Attach(new EmbeddedSubtitlesFilter(tracks));
}

} // namespace graph
