// The video playback's three status texts: what the playback does, a one-line
// summary of the playing file, and whether the pop-up video window shows.
// The title-formatting fields %video_playback_state%, %video_file_stats% and
// %video_popup_status% answer them (album/stats/stats.h).
#pragma once

#include <string>

#include "sdk/service/service.h"

namespace zu::video {

class Stats : public service_base {
    TAM_SERVICE_INTERFACE(Stats, service_base,
                          {0xEA99C1AC, 0x7674, 0x4ABA, {0x94, 0xEE, 0xCD, 0x4D, 0x9E, 0x77, 0x60, 0x57}})
public:
    // 3 to 5. Stores the text; a text that changed has the track the fields
    // show formatted again, at once on the main thread, queued to it from
    // any other. Any thread; never throws, never blocks for the main thread.
    virtual void SetPlaybackState(const std::string& text) = 0;
    virtual void SetFileStats(const std::string& text) = 0;
    virtual void SetPopupStatus(const std::string& text) = 0;
};

} // namespace zu::video
