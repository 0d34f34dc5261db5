// A track for album-art tests: it knows its location and a few fields,
// and runs scripts over them, writing field values as tag text. Header only.
#pragma once

#include <map>
#include <string>

#include "sdk/tests/support/loader_test_services.h"
#include "sdk/titleformat/titleformat.h"

namespace imaging_test {

// A track with fields; field values are written as tag text.
class field_track : public sdk_test::location_handle {
public:
    field_track(const std::string& path, std::map<std::string, std::string> fields)
        : location_handle(playable_location(path.c_str(), 0)), m_fields(std::move(fields)) {}
    bool format_title(titleformat_hook*, zcl::string_base& out, titleformat_object* script,
                      titleformat_output_filter* filter) override {
        hook h{m_fields};
        script->run(&h, out, filter);
        return true;
    }

private:
    struct hook final : titleformat_hook {
        explicit hook(const std::map<std::string, std::string>& f) : fields(f) {}
        bool process_field(titleformat_text_out* out, const char* name, std::size_t length,
                           bool& found) override {
            auto it = fields.find(std::string(name, length));
            if (it == fields.end()) return false;
            out->write(titleformat_inputtypes::meta, it->second.c_str());
            found = !it->second.empty();
            return true;
        }
        bool process_function(titleformat_text_out*, const char*, std::size_t,
                              titleformat_hook_function_params*, bool&) override {
            return false;
        }
        const std::map<std::string, std::string>& fields;
    };
    std::map<std::string, std::string> m_fields;
};

} // namespace imaging_test
