// The stored list of a drop-down history.
#include "plugins/video/sdk/dropdown_history.h"

#include <algorithm>

namespace {

// A line feed separates items in the setting, so one left inside an item would split it in two at
// the next read. "a\r\nb" is kept as "a|b".
std::string Stored(std::string text) {
    std::replace(text.begin(), text.end(), '\n', '|');
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

} // namespace

std::vector<std::string> cfg_dropdown_history::items() const {
    std::vector<std::string> list;
    const std::string text = m_setting.get();
    size_t start = 0;
    while (start < text.size()) {
        // The last item has no line feed after it, so the end of the text closes it. Empty pieces
        // are skipped: "a\n\nb" gives "a" and "b".
        size_t stop = text.find('\n', start);
        if (stop == std::string::npos) stop = text.size();
        if (stop > start) list.push_back(text.substr(start, stop - start));
        start = stop + 1;
    }
    return list;
}

void cfg_dropdown_history::store(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) {
        if (!text.empty()) text += '\n';
        text += item;
    }
    m_setting.set(std::move(text));
}

bool cfg_dropdown_history::add_item(const std::string& typed) {
    const std::string text = Stored(typed);
    if (text.empty()) return false;
    auto list = items();
    const auto found = std::find(list.begin(), list.end(), text);
    // Taken before the erase, which invalidates the iterator.
    const bool known = found != list.end();
    if (known) list.erase(found);
    list.insert(list.begin(), text);
    // The new item is already in front, so the cut drops the oldest: with a maximum of 3, adding d
    // to c, b, a leaves d, c, b.
    if (list.size() > m_max) list.resize(m_max);
    store(list);
    return known;
}

bool cfg_dropdown_history::remove_item(const std::string& text) {
    auto list = items();
    // The same conversion as in add_item, so a text with line feeds still matches its stored item.
    const auto found = std::find(list.begin(), list.end(), Stored(text));
    if (found == list.end()) return false;
    list.erase(found);
    store(list);
    return true;
}

std::vector<std::pair<int, std::string>> cfg_dropdown_history::context_menu(const std::string& box_text) {
    std::vector<std::pair<int, std::string>> items{{1, "Wipe history"}};
    if (!box_text.empty()) items.push_back({2, "Remove this history item"});
    return items;
}

bool cfg_dropdown_history::context_command(int command, const std::string& box_text) {
    if (command == 1) {
        wipe();
        return true;
    }
    // False also when no stored item equals the text.
    if (command == 2 && !box_text.empty()) return remove_item(box_text);
    return false;
}
