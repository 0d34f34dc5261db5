// ulmecor64's codec set for the MP4 and CAF readers: ALAC through the
// project's own codec, no AAC or MPEG audio.
#pragma once

// Fills programCodecs(); call before the first input is opened.
void useOwnALACCodec();
