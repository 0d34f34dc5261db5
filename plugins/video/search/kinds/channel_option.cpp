// The channel-id parser, the channel history and the "Channel" column.
#include "plugins/video/search/kinds/channel_option.h"

#include <boost/regex.hpp>

#include "plugins/video/core/translation.h"
#include "plugins/video/search/config.h"
#include "plugins/video/search/option_dialogs.h"

namespace ssc_deridod {

// Keeps the history of typed channels, reads a channel id out of a text, and shows and runs the
// "Channel" column. AddColumn and Command both derive the item positions from the message's
// channel id and the history, so neither may change between building a menu and running a command
// from it. History entries are stored as typed and go through ParseChannelId each time they are
// shown or chosen.
cfg_dropdown_history& ChannelHistory() {
    static cfg_dropdown_history history(
        {0x382B751B, 0xF5D5, 0x4E89, {0x9F, 0xFB, 0xA5, 0x90, 0x9E, 0xFB, 0x8D, 0x74}}, 10);
    return history;
}

// Both patterns need at least one character, so a returned id is never empty and an empty text
// gives none. "/channel/ab-1/videos" fails the whole match because of its slashes, then yields
// "ab-1" from the search.
std::optional<std::string> ParseChannelId(const std::string& text) {
    static const boost::regex whole(R"([-\w]+)");
    static const boost::regex inside(R"(/channel/([-\w]+))");
    try {
        if (boost::regex_match(text, whole)) return text;
        boost::smatch match;
        if (boost::regex_search(text, match, inside)) return std::string(match[1]);
    } catch (const std::runtime_error&) {
        // Too complex to match: no id.
    }
    return std::nullopt;
}

void ChannelGroup::AddColumn(ss::OptionMenu& menu, uint32_t& next_id, bool inline_lists) const {
    const std::string& current = m_message.channel_id();
    const auto entries = ChannelHistory().items();
    auto& column = menu.Column(util::Tr(11606, "Channel"));
    column.AddItem(next_id++, ss::RadioFlags(current.empty()), util::Tr(11603, "any"));
    if (!current.empty()) column.AddItem(next_id++, ss::kItemRadioMarked, current);
    ss::OptionItems* list = &column;
    if (inline_lists)
        column.AddSeparator();
    else
        list = &column.AddSubmenu("...");
    for (const auto& entry : entries) {
        const auto id = ParseChannelId(entry);
        // An entry without an id is listed unmarked and still uses up a number, which keeps
        // Command's index into the history right.
        list->AddItem(next_id++, ss::RadioFlags(id && *id == current), entry);
    }
    if (!entries.empty()) list->AddSeparator();
    list->AddItem(next_id++, ss::kItemNormal, util::Tr(11610, "Add channel"));
    list->AddItem(next_id++, entries.empty() ? ss::kItemDisabled : ss::kItemNormal, util::Tr(11609, "Reset"));
    if (!inline_lists && current.empty()) column.AddFiller();
}

// Undoes the numbering of AddColumn. With a channel set and 3 entries, 0 is "any", 1 the current
// channel, 2 to 4 the entries, 5 "Add channel" and 6 "Reset"; 7 is declined and leaves offset at 0
// for the next group.
bool ChannelGroup::Command(ui::HWND parent, int& offset) {
    int k = offset;
    if (k < 0) return false;
    if (k == 0) {
        m_message.clear_channel_id();
        return true;
    }
    --k;
    if (!m_message.channel_id().empty()) {
        if (k == 0) return true;
        --k;
    }
    const auto entries = ChannelHistory().items();
    if (k < static_cast<int>(entries.size())) {
        // An entry that does not parse leaves the field as it is.
        if (const auto id = ParseChannelId(entries[k])) m_message.set_channel_id(*id);
        return true;
    }
    k -= static_cast<int>(entries.size());
    if (k == 0) {
        auto* dialogs = ss::InstalledDialogs();
        // The command counts as handled even when no dialog can open; the channel stays as it was.
        if (!dialogs || !ss::ModalDialogMayOpen()) return true;
        if (const auto id = dialogs->ChannelId(parent, m_message.channel_id())) {
            // An empty id clears the field; no id at all leaves it alone.
            id->empty() ? m_message.clear_channel_id() : m_message.set_channel_id(*id);
        }
        return true;
    }
    if (k == 1) {
        ChannelHistory().wipe();
        return true;
    }
    offset = k - 2;
    return false;
}

void ChannelGroup::Describe(std::string& text, bool plain) const {
    if (!m_message.channel_id().empty())
        ss::AppendItem(text, util::Tr(11606, "Channel"), m_message.channel_id(), plain);
}

} // namespace ssc_deridod
