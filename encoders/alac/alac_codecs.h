// ulmecor64's codec set: the MP4 and CAF readers decode ALAC through the
// project's own codec and no AAC or MPEG audio; the filter chain checks
// layouts against the codec's and has no sample-rate converter but libsoxr.
#pragma once

// Fills programCodecs(); call before the first input is opened.
void useOwnALACCodec();
