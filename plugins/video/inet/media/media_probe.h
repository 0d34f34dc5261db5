// What the demuxer finds in a medium, copied into the analysed media record:
// container format, length, bit rate, tags and chapters, and one stream
// entry per stream with its codec, picture and sound properties. Measured
// numbers are stored as they are (positive).
// Any thread; one medium and one context per call.
#pragma once

#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/inet/media/ff_binding.h"

namespace sa {

// Opens the holder's context (made by AvioWrapper::CreateFormatContext;
// the holder is used up) and probes it. A negative library code when the
// open fails, 0 when the stream analysis fails (the format properties stay),
// else the probe score (100 at best). Throws nothing of its own.
int32_t ProbeMedia(Media& target, ff::FormatContextPtr holder, AVDictionary** options, const char* url);

void SetFormatProperties(Media& media, const AVFormatContext* context);
void ReadTags(Tags& list, const AVDictionary* dictionary);

} // namespace sa
