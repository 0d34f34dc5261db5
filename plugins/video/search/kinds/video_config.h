// The options of the data-API search for videos ("deridod.api.video"), with
// every video filter the API offers. Edits the video settings of a site
// search, which it does not own. Main thread.
#pragma once

#include "plugins/video/feeds/messages/ssc_deridod.pb.h"
#include "plugins/video/search/config.h"

namespace ssc_deridod {

class VideoConfig : public ss::Config {
public:
    explicit VideoConfig(Video& message) : m_message(message) {}
    void Describe(std::string& text, bool plain) override;
    uint32_t BuildMenu(ss::OptionMenu& menu, uint32_t first_id, bool inline_lists) override;
    bool Command(ui::HWND parent, uint32_t id, uint32_t first_id, bool inline_lists) override;

private:
    Video& m_message;
};

// The name of a video category; empty for an id outside the table.
std::string CategoryName(int id);

} // namespace ssc_deridod
