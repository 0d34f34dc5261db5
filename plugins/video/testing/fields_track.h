// A track of the outside lyrics component's searches whose fields the
// player's own title formatting reads (the program links the player's
// title-formatting module); it has no info record. Header only.
#pragma once

#include <map>
#include <string>

#include "sdk/testing/info_track.h"
#include "sdk/titleformat/titleformat.h"

namespace fake_lyrics {

class FieldsTrack : public tam_testing::info_track {
public:
    FieldsTrack() : info_track("/music/a.flac") {}

    std::map<std::string, std::string> fields;

    class Hook : public titleformat_hook {
    public:
        explicit Hook(const std::map<std::string, std::string>& f) : m_fields(f) {}
        bool process_field(titleformat_text_out* out, const char* name, std::size_t length,
                           bool& found) override {
            const auto it = m_fields.find(std::string(name, length));
            found = it != m_fields.end();
            if (found) out->write(titleformat_inputtypes::meta, it->second.c_str(), it->second.size());
            return found;
        }
        bool process_function(titleformat_text_out*, const char*, std::size_t,
                              titleformat_hook_function_params*, bool& found) override {
            found = false;
            return false;
        }

    private:
        const std::map<std::string, std::string>& m_fields;
    };

    bool format_title(titleformat_hook*, zcl::string_base& out, titleformat_object* script,
                      titleformat_output_filter* filter) override {
        Hook hook(fields);
        script->run(&hook, out, filter);
        return true;
    }
};

} // namespace fake_lyrics
