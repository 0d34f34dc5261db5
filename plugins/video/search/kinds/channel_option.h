// The "Channel" option of the video search: the channel-id parser, the
// history of what was typed into the channel-id dialog and the column.
// Main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/core/types.h"
#include "plugins/video/feeds/messages/ssc_deridod.pb.h"
#include "plugins/video/sdk/dropdown_history.h"
#include "plugins/video/search/option_menu.h"

namespace ssc_deridod {

// The texts typed into the channel-id dialog, newest first, at most 10.
cfg_dropdown_history& ChannelHistory();

// The channel id of a typed text: the text itself when it is made of
// letters, digits, "-" and "_", else the part after "/channel/"; none
// otherwise.
std::optional<std::string> ParseChannelId(const std::string& text);

class ChannelGroup {
public:
    explicit ChannelGroup(Video& message) : m_message(message) {}
    void AddColumn(ss::OptionMenu& menu, uint32_t& next_id, bool inline_lists) const;
    bool Command(ui::HWND parent, int& offset);
    void Describe(std::string& text, bool plain) const;

private:
    Video& m_message;
};

} // namespace ssc_deridod
