// vaxe64's codec set for the MP4 and CAF readers: AAC, MPEG audio and ALAC
// through the codec back end.
#pragma once

// Fills programCodecs(); call before the first input is opened.
void useBackEndCodecs();
