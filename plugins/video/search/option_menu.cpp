// The search-options menu model.
#include "plugins/video/search/option_menu.h"

#include <algorithm>

namespace ss {

// Builds the menu as plain nested values: a menu owns columns, a column owns items, and a submenu
// item owns its children. Items and columns live in vectors, so a reference handed out lasts only
// until the next one is added beside it. Id 0 marks rows that are no command, such as separators
// and fillers.
void OptionItems::AddItem(uint32_t id, uint32_t flags, std::string text) {
    OptionItem item;
    item.id = id;
    item.flags = flags;
    item.text = std::move(text);
    m_items.push_back(std::move(item));
}

// The entry keeps id 0, since only its children can be chosen.
OptionItems& OptionItems::AddSubmenu(std::string title, uint32_t flags) {
    OptionItem item;
    item.flags = flags;
    item.text = std::move(title);
    item.submenu = true;
    m_items.push_back(std::move(item));
    return m_items.back().children;
}

void OptionItems::DisableItems(const std::vector<std::string>& texts) {
    // Submenus are skipped and their children are not visited.
    for (auto& item : m_items)
        if (!item.submenu && item.id != 0 && std::find(texts.begin(), texts.end(), item.text) != texts.end())
            item.flags |= kItemDisabled;
}

void OptionItems::DisableAll() {
    for (auto& item : m_items)
        if (!item.submenu && item.id != 0) item.flags |= kItemDisabled;
}

// Asking twice for a title extends the same column.
OptionColumn& OptionMenu::Column(const std::string& title) {
    if (auto* found = Find(title)) return *found;
    m_columns.emplace_back(title);
    return m_columns.back();
}

OptionColumn* OptionMenu::Find(const std::string& title) {
    auto found =
        std::find_if(m_columns.begin(), m_columns.end(), [&](const auto& c) { return c.title() == title; });
    return found == m_columns.end() ? nullptr : &*found;
}

const OptionColumn* OptionMenu::Find(const std::string& title) const {
    return const_cast<OptionMenu*>(this)->Find(title);
}

void OptionMenu::Stack(const std::string& upper, const std::string& lower, int count) {
    auto up =
        std::find_if(m_columns.begin(), m_columns.end(), [&](const auto& c) { return c.title() == upper; });
    auto low =
        std::find_if(m_columns.begin(), m_columns.end(), [&](const auto& c) { return c.title() == lower; });
    if (up == m_columns.end() || low == m_columns.end() || up == low) return;
    for (int i = 0; i < count; ++i)
        up->AddFiller();
    // Positions are taken before the erase, which invalidates the iterators.
    OptionColumn moved = std::move(*low);
    moved.SetStacked(true);
    const auto up_index = up - m_columns.begin();
    const auto low_index = low - m_columns.begin();
    m_columns.erase(low);
    // Erasing a column left of upper shifts upper down by one: with lower at 0 and upper at 2,
    // upper ends at 1 and lower goes to 2.
    const auto at = up_index + (low_index < up_index ? 0 : 1);
    m_columns.insert(m_columns.begin() + at, std::move(moved));
}

} // namespace ss
