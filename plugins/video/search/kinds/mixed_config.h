// The options of the data-API search whose results may be videos, channels
// or playlists ("deridod.api"). Edits the mixed settings of a site search,
// which it does not own. Main thread.
#pragma once

#include "plugins/video/feeds/messages/ssc_deridod.pb.h"
#include "plugins/video/search/config.h"

namespace ssc_deridod {

class MixedConfig : public ss::Config {
public:
    explicit MixedConfig(Mixed& message) : m_message(message) {}
    void Describe(std::string& text, bool plain) override;
    uint32_t BuildMenu(ss::OptionMenu& menu, uint32_t first_id, bool inline_lists) override;
    bool Command(ui::HWND parent, uint32_t id, uint32_t first_id, bool inline_lists) override;

private:
    Mixed& m_message;
};

} // namespace ssc_deridod
