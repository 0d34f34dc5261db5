// The defaults of the video windows' fallback text, the text shown in place
// of a picture: its title-formatting script, which shows the video status
// fields, the title and the item's properties, and its font, the system's
// icon-title font 1.3 times as high. Both are put in place at start-up
// stage 30, once the string table's language is known; a script or font
// the user changed stays.
#pragma once

#include <cstdint>
#include <string>

#include "plugins/video/core/settings.h"
#include "sdk/service/component.h"

namespace zu::props {

// The script: ten lines joined by CR LF, its labels in the user's language.
std::string DefaultFallbackScript();
// The font: the icon-title font with its height times 1.3, rounded half away
// from zero (the unscaled height when that gives 0), the rest unchanged.
settings::LogFont FallbackFontOf(const settings::LogFont& icon_title);

class FallbackTextCfgInit : public init_stage_callback {
public:
    // 3. Main thread.
    void on_init_stage(uint32_t stage) override { OnInitStage(stage); }
    // At stage 30 replaces the defaults of the fallback text's script and
    // font (the font only when the icon-title font can be read); any other
    // stage does nothing.
    static void OnInitStage(uint32_t stage);
};

} // namespace zu::props
