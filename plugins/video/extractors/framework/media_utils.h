// Small operations on media descriptions that the extractors and manifest
// readers share: the boolean flags "dash", "hls", "fragmented" and
// "feed_item", the site name, the counts of audio and video streams and the
// get-or-add of the video stream.
//
// A stream's kind is its "media_type" (0 video, 1 audio, 3 subtitle; a
// stream without one is none of them). Plain functions without state; a
// description is written by one thread at a time. Nothing here throws
// beyond std::bad_alloc.
#pragma once

#include <string>

#include "plugins/video/inet/media/media.h"

namespace ctx {

// Each sets its property to "true" or "false" (a false value is stored, not
// removed); on any bag, or on a description's own bag.
void SetDash(Mutable& bag, bool value);
void SetHls(Mutable& bag, bool value);
void SetFragmented(Mutable& bag, bool value);
void SetFeedItem(Mutable& bag, bool value);
inline void SetDash(sa::Media& media, bool value) {
    SetDash(media.props, value);
}
inline void SetHls(sa::Media& media, bool value) {
    SetHls(media.props, value);
}
inline void SetFragmented(sa::Media& media, bool value) {
    SetFragmented(media.props, value);
}
inline void SetFeedItem(sa::Media& media, bool value) {
    SetFeedItem(media.props, value);
}

// "site", the name of the site the description comes from.
void SetSite(Mutable& bag, const std::string& site);
inline void SetSite(sa::Media& media, const std::string& site) {
    SetSite(media.props, site);
}

// Streams whose "media_type" is 0, is 1, and the two added up.
int CountVideoStreams(const sa::Media& media);
int CountAudioStreams(const sa::Media& media);
int CountAudioVideoStreams(const sa::Media& media);

// The first stream, in list order, whose "media_type" is 0. When there is
// none a new stream bag with "media_type" "0" is appended and
// "streams_count" set to the new number of streams. Other streams are never
// changed or reordered. The reference stays valid until the list changes.
MutableImpl& GetOrAddVideoStream(sa::Media& media);

} // namespace ctx
