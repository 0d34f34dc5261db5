// The bitrates of a probed medium made consistent: estimates from the size
// and length, from the streams' sum, and for the one stream that lacks one.
// The merges of two descriptions are sa::Media's own (inet/media/media.h).
#pragma once

#include "plugins/video/inet/media/media.h"

namespace sa {

// A bitrate stored negative is an estimate; its magnitude counts wherever
// bitrates are added up. Also marks HLS media "fragmented".
void ReconcileBitrates(Media& media);

} // namespace sa
