// Merging descriptions of a medium and reconciling its bitrates.
#include "plugins/video/tasks/media_merge.h"

#include <cstdlib>

#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/tasks/bag.h"

namespace sa {

namespace {

// These are compared with what ctx::GetMediaType returns and follow the order of FFmpeg's
// AVMediaType, so they must not be renumbered.
constexpr int kVideo = 0, kAudio = 1, kData = 2, kSubtitle = 3, kAttachment = 4;

// Merges the streams of one kind. If this side has none, the other's are appended with their tags;
// if both have exactly one, the other's properties are set on it and its tags stay as they are;
// otherwise nothing changes.
void MergeKind(Media& self, const Media& other, int kind) {
    std::vector<std::size_t> mine, theirs;
    for (std::size_t i = 0; i < self.streams.size(); ++i)
        if (ctx::GetMediaType(self.streams[i]) == kind) mine.push_back(i);
    for (std::size_t i = 0; i < other.streams.size(); ++i)
        if (ctx::GetMediaType(other.streams[i]) == kind) theirs.push_back(i);
    if (theirs.empty()) return;
    if (mine.empty()) {
        for (std::size_t i : theirs)
            self.AppendStreamCopy(other.streams[i],
                                  i < other.streamTags.size() ? other.streamTags[i] : Tags{});
        return;
    }
    // With several of a kind on either side nothing tells which belongs to
    // which; the streams here stand.
    if (mine.size() != 1 || theirs.size() != 1) return;
    auto& target = self.streams[mine[0]];
    other.streams[theirs[0]].ForEach([&](const std::string& k, const std::string& v) { target.Set(k, v); });
}

std::optional<int64_t> Bitrate(const ctx::Context& bag) {
    return ctx::GetInt64(bag, "bitrate");
}

// The old entry is erased first, so the new value does not meet one already stored under the key.
void ReplaceBitrate(ctx::Mutable& bag, int64_t value) {
    bag.Erase("bitrate");
    SetBitrate(bag, value);
}

} // namespace

void Media::MergeVideoStreams(const Media& other) {
    MergeKind(*this, other, kVideo);
}
void Media::MergeAudioStreams(const Media& other) {
    MergeKind(*this, other, kAudio);
}
void Media::MergeSubtitleStreams(const Media& other) {
    MergeKind(*this, other, kSubtitle);
}
void Media::MergeAttachmentStreams(const Media& other) {
    MergeKind(*this, other, kAttachment);
}
void Media::MergeDataStreams(const Media& other) {
    MergeKind(*this, other, kData);
}

void Media::MergeFrom(const Media& other) {
    other.props.ForEach([&](const std::string& k, const std::string& v) { props.Set(k, v); });
    // The order of these calls decides where streams missing here are appended: video, audio,
    // subtitles, attachments, then data.
    MergeVideoStreams(other);
    MergeAudioStreams(other);
    MergeSubtitleStreams(other);
    MergeAttachmentStreams(other);
    MergeDataStreams(other);
    // other's count came with its properties; the count is of the streams here.
    ctx::ResetStreamsCount(props);
    ctx::SetStreamsCount(props, int64_t(streams.size()));
}

void Media::AppendStreamCopy(const ctx::MutableImpl& stream, const Tags& tags) {
    // Tags are matched to streams by index. A tag list that is too short is padded first,
    // otherwise the new tags would land on an earlier stream.
    streamTags.resize(streams.size());
    streams.push_back(stream);
    streamTags.push_back(tags);
    ctx::ResetStreamsCount(props);
    ctx::SetStreamsCount(props, int64_t(streams.size()));
}

void Media::SetProbeResult(int64_t bytes_read, bool enough) {
    ctx::SetInt64(props, "probe_size", bytes_read);
    ctx::SetBool(props, "probe_enough", enough);
}

void ReconcileBitrates(Media& media) {
    const auto size = ctx::GetInt64(media.props, "size");
    // A missing bitrate, a zero and an earlier negative estimate all count as below 1, so each is
    // worked out afresh from the size.
    if (size && Bitrate(media.props).value_or(0) < 1) {
        const double duration = MediaDuration(media);
        // Bytes times 8 over seconds, stored negative as an estimate: 1000000 bytes lasting 8
        // seconds give -1000000. A duration of 0 gives no estimate.
        if (duration != 0) ReplaceBitrate(media.props, -int64_t(double(std::llabs(*size)) * 8 / duration));
    }
    if (!media.props.Has("bitrate")) {
        int64_t sum = 0;
        int visited = 0;
        bool all = true;
        for (int kind : {kVideo, kAudio})
            for (const auto& stream : media.streams) {
                if (ctx::GetMediaType(stream) != kind) continue;
                ++visited;
                if (auto b = Bitrate(stream))
                    sum += std::llabs(*b);
                else
                    all = false;
            }
        // One stream without a bitrate would make the sum too low, so then none is stored. With
        // -800 and 200 the whole becomes -1000.
        if (visited > 0 && all) ReplaceBitrate(media.props, -sum);
    }
    std::vector<ctx::MutableImpl*> av;
    for (auto& stream : media.streams) {
        const int kind = ctx::GetMediaType(stream);
        if (kind == kVideo || kind == kAudio) av.push_back(&stream);
    }
    // Read only now, because the steps above may just have stored an estimate for the whole.
    const auto own = Bitrate(media.props);
    if (av.size() == 1) {
        const int64_t a = Bitrate(*av[0]).value_or(0), b = own.value_or(0);
        // A lone audio or video stream takes the whole's figure when it has none, or when its own
        // is an estimate and the whole's is not. It is stored as an estimate either way: -900
        // beside a whole of 1000 becomes -1000.
        if ((a < 0 && b > 0) || (a == 0 && b != 0)) ReplaceBitrate(*av[0], -std::llabs(b));
    } else if (av.size() > 1 && own) {
        int64_t sum = 0;
        ctx::MutableImpl* lacking = nullptr;
        bool stopped = false;
        for (auto* stream : av) {
            if (auto b = Bitrate(*stream)) {
                sum += std::llabs(*b);
            } else if (lacking) {
                // With two streams lacking a bitrate the remainder cannot be divided between them,
                // so neither gets one.
                stopped = true;
                break;
            } else {
                lacking = stream;
            }
        }
        // What the other streams leave of the whole is the lacking one's.
        if (!stopped && lacking && sum < std::llabs(*own)) ReplaceBitrate(*lacking, sum - std::llabs(*own));
    }
    if (ctx::GetBool(media.props, "hls").value_or(false)) {
        media.props.Erase("fragmented");
        ctx::SetBool(media.props, "fragmented", true);
    }
}

} // namespace sa
