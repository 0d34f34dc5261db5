/*
 * Turns an item's metadata into URL parameters and query text, and registers a start-up callback
 * that gives the log the instruction keys to hide.
 */
#include "plugins/video/input/url_params.h"

#include "plugins/video/core/log/log.h"
#include "plugins/video/core/text/url.h"

namespace zu::input {

ParamList MetaToTlynParams(const file_info& info) {
    ParamList params;
    for (std::size_t i = 0; i < info.count_meta_fields(); ++i) {
        // Value 0 is read below, so a field without values has to be skipped first.
        if (info.count_meta_values(i) == 0) continue;
        params.emplace_back(std::string("tlyn_") + info.meta_field_name_at(i), info.meta_value_at(i, 0));
    }
    return params;
}

std::string ComposeParams(const ParamList& params) {
    std::string text;
    for (const auto& [key, value] : params) {
        // Each pair adds at least "=", so text is empty just before the first pair; two wholly
        // empty pairs give "=&=".
        if (!text.empty()) text += '&';
        text += util::UrlEncode(key) + '=' + util::UrlEncode(value);
    }
    return text;
}

void ParamHide::on_init_stage(uint32_t stage) {
    if (stage != 10) return;
    auto log = std_api_get<util::log::Log>();
    const char* keys[] = {kFromPlaylistLoader, kL2cak, kAnalyzeUnsupported, kFromRedirect};
    for (const char* key : keys) log->hide(std::string("&") + key);
    for (const char* key : keys) log->hide(key);
}

namespace {
service_factory_single_t<ParamHide> g_param_hide;
} // namespace

} // namespace zu::input
