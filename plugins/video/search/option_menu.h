// The search-options menu as data: columns of items that an editor fills
// and the popup shows. Items keep the flags the popup gives them; texts are
// kept as shown (the popup doubles "&"). Main thread; a menu is built for one
// showing and read once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ss {

// Item flags as the popup applies them.
inline constexpr uint32_t kItemNormal = 0;
inline constexpr uint32_t kItemChecked = 8;
inline constexpr uint32_t kItemRadioMarked = 520; // checked + radio mark
inline constexpr uint32_t kItemDisabled = 3;      // disabled and grayed
inline constexpr uint32_t kItemBreak = 64;        // new menu column without a bar
inline constexpr uint32_t kItemBarBreak = 32;     // new menu column with a bar
inline constexpr uint32_t kItemSeparator = 2048;

struct OptionItem;

// An ordered list of items: a column's or a submenu's.
class OptionItems {
public:
    void AddItem(uint32_t id, uint32_t flags, std::string text);
    void AddSeparator() { AddItem(0, kItemSeparator, {}); }
    // A blank disabled row that keeps neighbouring columns' rows aligned.
    void AddFiller() { AddItem(0, kItemDisabled, {}); }
    // Appends a submenu entry and returns its items (valid until the next
    // item is added here).
    OptionItems& AddSubmenu(std::string title, uint32_t flags = 0);
    // Disables and grays every plain item whose text is one of texts; a
    // mark stays, so that a stored choice still shows.
    void DisableItems(const std::vector<std::string>& texts);
    void DisableAll();

    const std::vector<OptionItem>& items() const { return m_items; }
    std::vector<OptionItem>& items() { return m_items; }

private:
    std::vector<OptionItem> m_items;
};

struct OptionItem {
    uint32_t id = 0;
    uint32_t flags = 0;
    std::string text;
    bool submenu = false;
    OptionItems children; // a submenu's items

    bool separator() const { return !submenu && flags == kItemSeparator; }
};

class OptionColumn : public OptionItems {
public:
    explicit OptionColumn(std::string title) : m_title(std::move(title)) {}
    const std::string& title() const { return m_title; }
    // Continues the previous column under a separator.
    bool stacked() const { return m_stacked; }
    void SetStacked(bool stacked) { m_stacked = stacked; }

private:
    std::string m_title;
    bool m_stacked = false;
};

class OptionMenu {
public:
    // The column with exactly this title, or a new one appended (the
    // reference is valid until the next column is added).
    OptionColumn& Column(const std::string& title);
    OptionColumn* Find(const std::string& title);
    const OptionColumn* Find(const std::string& title) const;
    // Adds count filler rows to upper, marks lower stacked and moves it
    // directly after upper; nothing when either is missing.
    void Stack(const std::string& upper, const std::string& lower, int count);

    const std::vector<OptionColumn>& columns() const { return m_columns; }

private:
    std::vector<OptionColumn> m_columns;
};

} // namespace ss
