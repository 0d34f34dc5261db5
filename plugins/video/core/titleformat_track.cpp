#include "plugins/video/core/titleformat_track.h"

#include <locale>
#include <string_view>

#include "sdk/playback/playback_control.h"
#include "sdk/titleformat/titleformat.h"

namespace zu::props {

namespace {

bool Blank(char c) {
    return std::isspace(c, std::locale::classic());
}

std::string Trimmed(const char* text) {
    std::string_view view(text);
    while (!view.empty() && Blank(view.front()))
        view.remove_prefix(1);
    while (!view.empty() && Blank(view.back()))
        view.remove_suffix(1);
    return std::string(view);
}

bool Compile(service_ptr_t<titleformat_object>& script, const std::string& text) {
    service_ptr_t<titleformat_compiler> compiler;
    if (!std_api_try_get(compiler)) return false;
    return compiler->compile(script, text.c_str()) && script.is_valid();
}

// Fields from a map; no functions.
class MapHook : public titleformat_hook {
public:
    explicit MapHook(const std::map<std::string, std::string>& fields) : m_fields(fields) {}
    bool process_field(titleformat_text_out* out, const char* name, std::size_t length, bool& found) override {
        const auto it = m_fields.find(std::string(name, length));
        if (it == m_fields.end()) {
            found = false;
            return false;
        }
        out->write(titleformat_inputtypes::meta, it->second.c_str(), it->second.size());
        found = true;
        return true;
    }
    bool process_function(titleformat_text_out*, const char*, std::size_t, titleformat_hook_function_params*,
                          bool& found) override {
        found = false;
        return false;
    }

private:
    const std::map<std::string, std::string>& m_fields;
};

} // namespace

bool TitleformatTrack(const metadb_handle_ptr& track, const std::string& script, std::string& out) {
    if (!track.is_valid()) return false;
    service_ptr_t<titleformat_object> compiled;
    if (!Compile(compiled, script)) return false;
    zcl::stringLite text;
    bool formatted = false;
    service_ptr_t<playback_control> playback;
    metadb_handle_ptr playing;
    if (std_api_try_get(playback) && playback->get_now_playing(playing) && playing == track) {
        constexpr int kDisplayLevelAll = 3;
        formatted = playback->playback_format_title(nullptr, text, compiled, nullptr, kDisplayLevelAll);
    } else {
        formatted = track->format_title(nullptr, text, compiled.get_ptr(), nullptr);
    }
    if (!formatted) return false;
    out = Trimmed(text.c_str());
    return !out.empty();
}

std::string TitleformatSubstitute(const std::string& script, const std::map<std::string, std::string>& fields) {
    service_ptr_t<titleformat_object> compiled;
    if (!Compile(compiled, script) && !Compile(compiled, script)) return {};
    MapHook hook(fields);
    zcl::stringLite text;
    compiled->run(&hook, text, nullptr);
    return text.c_str();
}

} // namespace zu::props
