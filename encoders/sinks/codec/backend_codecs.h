// vaxe64's codec set: the MP4 and CAF readers decode AAC, MPEG audio and
// ALAC through the codec back end, and the filter chain asks it for layouts,
// AAC rates and its sample-rate converter.
#pragma once

// Fills programCodecs(); call before the first input is opened.
void useBackEndCodecs();
