// The lyric settings dialog's controls that take the focus, in tab order,
// each named for the test's trace, and the help page that the help key
// hands over from each of them. Header only.
#pragma once

#include "platform/ui/controls/dialog.h"
#include "plugins/video/ui/lyrics/lyric_settings_dlg.h"

namespace lyric_settings_test {

struct Control {
    const char* name;
    int id;
};

inline constexpr Control kFocusable[] = {
    {"language list", zu::lyrics::kCriteriaCombo},
    {"list time", zu::lyrics::kListTimeoutEdit},
    {"download time", zu::lyrics::kDownloadTimeoutEdit},
    {"search check box", zu::lyrics::kExternalSearchCheck},
    {"pattern", zu::lyrics::kPatternEdit},
    {"Reset", zu::lyrics::kResetButton},
    {"OK", ui::IDOK},
    {"Cancel", ui::IDCANCEL},
};

inline constexpr const char* kHelpPage = "https://www.deridod.invalid/help/video_subtitles_as_lyrics/";

} // namespace lyric_settings_test
