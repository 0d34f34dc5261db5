// The stream properties the video site's extractors, its format table and
// the extractor program's format reader all read and change: the site's
// format number ("yt_itag"), the values carried for signed stream URLs, the
// removal of single values and the get-or-add of the first audio or subtitle
// stream (the video form is ctx::GetOrAddVideoStream,
// extractors/framework/media_utils.h).
//
// Plain functions without state or locks; a description is written by one
// thread at a time. Nothing here throws beyond std::bad_alloc.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plugins/video/inet/media/media.h"

namespace task::extractor::deridod_page {

// "yt_itag" as a signed decimal 32-bit number (a leading "+" or "-" is
// taken); none when the key is missing or its text is not a whole number
// within range.
std::optional<int32_t> GetItag(const sa::Media& media);
// "yt_itag" as plain decimal text.
void SetItag(sa::Media& media, int32_t itag);
// "yt_signature" and "yt_signature_key", kept for the step that completes
// signed stream URLs; nothing here reads them.
void SetSignature(sa::Media& media, const std::string& signature);
void SetSignatureKey(sa::Media& media, const std::string& key);

} // namespace task::extractor::deridod_page

namespace ctx {

// "codec_name" of a stream; none when missing.
std::optional<std::string> GetCodecName(const Context& stream);
// Each removes its key; a missing key is left missing.
void RemoveFramerate(Mutable& stream);
void RemoveWidth(Mutable& stream);
void RemoveHeight(Mutable& stream);
void RemoveBitrate(Mutable& description);
inline void RemoveBitrate(sa::Media& media) {
    RemoveBitrate(media.props);
}

// The first stream, in list order, whose "media_type" reads as 1 (audio) or
// 3 (subtitle). When there is none a new stream bag of that type goes to the
// end of the list and "streams_count" follows the new length. Streams
// without a readable "media_type" are skipped and never changed. The
// reference stays valid until the list changes.
MutableImpl& GetOrAddAudioStream(sa::Media& media);
MutableImpl& GetOrAddSubtitleStream(sa::Media& media);

} // namespace ctx
