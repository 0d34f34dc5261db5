// A user-interface configuration without colours or fonts of its own and
// without change notices, so that the tools' windows draw with the system's
// defaults in tests. Header only.
#pragma once

#include <cstdint>

#include "sdk/ui/user_interface.h"

namespace tool_test {

class plain_ui_config : public ui_config_manager {
public:
    void add_callback(ui_config_callback*) override {}
    void remove_callback(ui_config_callback*) override {}
    bool query_color(const GUID&, uint32_t&) override { return false; }
    ui::font_tag* query_font(const GUID&) override { return nullptr; }
};

} // namespace tool_test
