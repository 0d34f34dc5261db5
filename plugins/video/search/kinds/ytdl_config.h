// The options of the search through the outside downloader program
// ("youtube-dl"): which site it searches, the order and the limit. Edits the
// program search's settings of a site search, which it does not own. Main
// thread.
#pragma once

#include "plugins/video/feeds/messages/ssc_ytdl.pb.h"
#include "plugins/video/search/config.h"

namespace ssc_ytdl {

class YoutubeDlConfig : public ss::Config {
public:
    explicit YoutubeDlConfig(Search& message) : m_message(message) {}
    void Describe(std::string& text, bool plain) override;
    // "ytdl_source" with the searched site's name.
    std::map<std::string, std::string> ExtraProperties() override;
    uint32_t BuildMenu(ss::OptionMenu& menu, uint32_t first_id, bool inline_lists) override;
    bool Command(ui::HWND parent, uint32_t id, uint32_t first_id, bool inline_lists) override;

private:
    Search& m_message;
};

} // namespace ssc_ytdl
