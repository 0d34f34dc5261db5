// The options of the search through the site's own results page
// ("deridod.web"). The settings are the site's filter value, so the
// configuration keeps every field it does not show. Edits the web settings
// of a site search, which it does not own. Main thread.
#pragma once

#include "plugins/video/feeds/messages/ssc_deridod_web.pb.h"
#include "plugins/video/search/config.h"

namespace ssc_deridod {

class WebConfig : public ss::Config {
public:
    explicit WebConfig(Web& message) : m_message(message) {}
    void Describe(std::string& text, bool plain) override;
    uint32_t BuildMenu(ss::OptionMenu& menu, uint32_t first_id, bool inline_lists) override;
    bool Command(ui::HWND parent, uint32_t id, uint32_t first_id, bool inline_lists) override;

private:
    Web& m_message;
};

} // namespace ssc_deridod
