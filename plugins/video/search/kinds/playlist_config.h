// The options of the data-API searches for playlists ("deridod.api.playlist")
// and for the videos related to one video ("deridod.api.related"). Each edits
// its settings of a site search, which it does not own. Main thread.
#pragma once

#include "plugins/video/feeds/messages/ssc_deridod.pb.h"
#include "plugins/video/search/config.h"

namespace ssc_deridod {

class PlaylistConfig : public ss::Config {
public:
    explicit PlaylistConfig(Playlist& message) : m_message(message) {}
    void Describe(std::string& text, bool plain) override;
    uint32_t BuildMenu(ss::OptionMenu& menu, uint32_t first_id, bool inline_lists) override;
    bool Command(ui::HWND parent, uint32_t id, uint32_t first_id, bool inline_lists) override;

private:
    Playlist& m_message;
};

// The video is the item's query text, so the settings name none.
class RelatedConfig : public ss::Config {
public:
    explicit RelatedConfig(Related& message) : m_message(message) {}
    void Describe(std::string& text, bool plain) override;
    uint32_t BuildMenu(ss::OptionMenu& menu, uint32_t first_id, bool inline_lists) override;
    bool Command(ui::HWND parent, uint32_t id, uint32_t first_id, bool inline_lists) override;

private:
    Related& m_message;
};

} // namespace ssc_deridod
