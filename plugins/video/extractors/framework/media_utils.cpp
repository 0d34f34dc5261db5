// Flags, site name and stream counts of media descriptions.
#include "plugins/video/extractors/framework/media_utils.h"

#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/conversions.h"

namespace ctx {

namespace {
// Writes flags and the site name through the bag setters and answers stream questions by passing
// one of these two kind numbers to the sa routines. The numbers have to equal the "media_type"
// values the streams carry, or counting and get-or-add would pick the wrong streams.
constexpr int kVideo = 0, kAudio = 1;
} // namespace

void SetDash(Mutable& bag, bool value) {
    SetBool(bag, "dash", value);
}
void SetHls(Mutable& bag, bool value) {
    SetBool(bag, "hls", value);
}
void SetFragmented(Mutable& bag, bool value) {
    SetBool(bag, "fragmented", value);
}
void SetFeedItem(Mutable& bag, bool value) {
    SetBool(bag, "feed_item", value);
}

void SetSite(Mutable& bag, const std::string& site) {
    bag.Set("site", site);
}

int CountVideoStreams(const sa::Media& media) {
    return sa::CountStreamsOfKind(media, kVideo);
}
int CountAudioStreams(const sa::Media& media) {
    return sa::CountStreamsOfKind(media, kAudio);
}
int CountAudioVideoStreams(const sa::Media& media) {
    // A stream has one kind, so none is counted twice.
    return CountVideoStreams(media) + CountAudioStreams(media);
}

MutableImpl& GetOrAddVideoStream(sa::Media& media) {
    return sa::StreamOfKind(media, kVideo);
}

} // namespace ctx
