/*
 * Turns the side area's layout into the text the configuration store keeps, and back. Encoding
 * writes two labelled lines and then one line per panel GUID. Decoding splits the text at its line
 * ends, checks each value and returns either a complete layout or nothing, so a half-read layout
 * does not reach the caller.
 */
#include "plugins/ui-std/panel_layout.h"

#include <charconv>

#include "foundation/zcl/format.h"

namespace ui_std {

namespace {

bool read_int(std::string_view text, int& out) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    // The end test refuses trailing characters: "280px" parses as 280 but stops at the p, so it is
    // no number here.
    return error == std::errc() && end == text.data() + text.size();
}

// Only the exact text guid_to_text writes: text_to_guid reads anything.
bool read_guid(std::string_view text, GUID& out) {
    if (text.size() != zcl::guid_text_length) return false;
    const std::string copy(text);
    out = zcl::text_to_guid(copy.c_str());
    return copy == zcl::guid_to_text(out).c_str();
}

} // namespace

std::string encode_panel_layout(const panel_layout& layout) {
    std::string text = "width=" + std::to_string(layout.width) + "\nactive=" + std::to_string(layout.active) + "\n";
    for (const GUID& g : layout.shown)
        text += std::string(zcl::guid_to_text(g).c_str()) + "\n";
    return text;
}

std::optional<panel_layout> decode_panel_layout(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Every line ends with its line end: a text without one was cut.
        if (end == std::string_view::npos) return std::nullopt;
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    // The prefixes are checked first because the values are then cut at fixed offsets, 6 after
    // "width=" and 7 after "active=".
    if (lines.size() < 2 || !lines[0].starts_with("width=") || !lines[1].starts_with("active="))
        return std::nullopt;
    panel_layout layout;
    if (!read_int(lines[0].substr(6), layout.width) || !read_int(lines[1].substr(7), layout.active))
        return std::nullopt;
    if (layout.width < panel_min_width || layout.width > panel_max_width) return std::nullopt;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        GUID g;
        if (!read_guid(lines[i], g)) return std::nullopt;
        for (const GUID& seen : layout.shown)
            if (seen == g) return std::nullopt;
        layout.shown.push_back(g);
    }
    const int count = static_cast<int>(layout.shown.size());
    // With three panels active may be 0, 1 or 2; with none only 0 passes, which is what a default
    // layout is encoded with.
    if (layout.active < 0 || (count > 0 ? layout.active >= count : layout.active != 0)) return std::nullopt;
    return layout;
}

std::string panel_config_key(const GUID& element) {
    return std::string("ui_std.panels.config.") + zcl::guid_to_text(element).c_str();
}

} // namespace ui_std
