// A user-interface control service for tests that only watch which
// preferences pages were asked for: the window calls do nothing, there is no
// icon and no status text. Header only.
#pragma once

#include <vector>

#include "sdk/ui_control.h"

namespace tam_testing {

class recording_ui_control : public ui_control {
public:
    explicit recording_ui_control(bool visible = false) : m_visible(visible) {}
    bool is_visible() override { return m_visible; }
    void activate() override {}
    void hide() override {}
    ui_control_icon* get_main_icon() override { return nullptr; }
    ui_control_icon* load_main_icon(unsigned, unsigned) override { return nullptr; }
    void show_preferences(const GUID& page) override { pages.push_back(page); }
    bool override_status_text_create(service_ptr_t<status_text_override>&) override { return false; }

    std::vector<GUID> pages;

private:
    bool m_visible;
};

} // namespace tam_testing
