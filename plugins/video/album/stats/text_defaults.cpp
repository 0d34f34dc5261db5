/*
 * Gives the fallback text a default script and font when start-up reaches one stage. The
 * registered callback object is given a stage number and acts on kTextDefaultsStage alone. It then
 * joins translated labels and fixed field codes into the script, and derives the font from the
 * system's icon-title font. Both results are set as defaults, not as values, so what the user has
 * set is left alone.
 */
#include "plugins/video/album/stats/text_defaults.h"

#include <cmath>

#include "plugins/video/core/system_font.h"
#include "plugins/video/core/translation.h"

namespace zu::props {

namespace {

constexpr uint32_t kTextDefaultsStage = 30;

service_factory_single_t<FallbackTextCfgInit> g_fallback_text_init;

} // namespace

std::string DefaultFallbackScript() {
    const std::string rating = util::Tr(758, "Rating");
    const std::string views = util::Tr(760, "View Count");
    const std::string channel = util::Tr(757, "Channel Title");
    const std::string items = util::Tr(765, "Item Count");
    const std::string uploaded = util::Tr(753, "Upload Date");
    const std::string lines[] = {
        "[[%video_playback_state%$crlf()]",
        "[%video_file_stats%$crlf()]$crlf()]",
        "%zu_title%$crlf()$crlf()",
        "[[" + rating + ": [%zu_like_count%/%zu_dislike_count%]",
        "[ '['%zu_like_ratio%x']'][ '('%zu_rating%/5')']$crlf()]",
        "[" + views + ": %zu_view_count%$crlf()]",
        "[" + channel + ": %zu_channel_title%$crlf()]",
        "[" + items + ": %zu_item_count%$crlf()]",
        "[" + uploaded + ": %zu_upload_date%$crlf()]$crlf()]",
        "[%zu_description%]",
    };
    std::string script;
    for (const std::string& line : lines) {
        // Goes before each line but the first, so the script does not end in a line break.
        if (!script.empty()) script += "\r\n";
        script += line;
    }
    return script;
}

settings::LogFont FallbackFontOf(const settings::LogFont& icon_title) {
    settings::LogFont font = icon_title;
    // std::lround rounds halves away from zero; heights may be negative
    // (a character height rather than a cell height).
    const long scaled = std::lround(double(icon_title.height) * 1.3);
    // Only a height of 0 scales to 0, as 1 already gives 1.3 and rounds to 1; the copied height
    // then stays.
    if (scaled != 0) font.height = int32_t(scaled);
    return font;
}

void FallbackTextCfgInit::OnInitStage(uint32_t stage) {
    if (stage != kTextDefaultsStage) return;
    settings::fallback_text_pattern.set_default(DefaultFallbackScript());
    settings::LogFont icon_title{};
    if (util::IconTitleFont(icon_title)) settings::fallback_text_font.set_default(FallbackFontOf(icon_title));
}

} // namespace zu::props
