// The search-options popup: the options model laid out as side-by-side
// columns with bold captions (the tabular layout) or as one submenu per
// option group (the submenu layout), long submenus cut into columns that
// fit the screen, tracked at an anchor window, the chosen command handed
// back to the search.
//
// The layout is planned as plain data first (the menu plan), so that what
// the user will see is decided without a window; the plan then becomes the
// window layer's popup menu. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/core/types.h"
#include "plugins/video/search/option_menu.h"

namespace ss {

class SiteSearch;

namespace popup {

inline constexpr uint32_t kBreak = 0x40;    // a new column without a bar
inline constexpr uint32_t kBarBreak = 0x20; // a new column with a bar
inline constexpr uint32_t kPopup = 0x10;
inline constexpr uint32_t kSeparator = 0x800;
inline constexpr uint32_t kGrayed = 3;

// Item-data marks.
inline constexpr uintptr_t kSplitRan = 1;
inline constexpr uintptr_t kStackedCaption = 2;
inline constexpr uintptr_t kNeverSplit = 4;

struct Node {
    uint32_t id = 0;
    uint32_t flags = 0;
    std::string text; // "&" already doubled
    uintptr_t data = 0;
    std::vector<Node> children; // a popup's items
    bool caption = false;       // drawn bold by the menu's owner
    bool popup() const { return (flags & kPopup) != 0; }
    bool separator() const { return !popup() && (flags & kSeparator) != 0; }
};
using Plan = std::vector<Node>;

std::string DoubleAmpersands(const std::string& text);
// Rows that fit a work area of that height; 0 when not one does.
int RowsPerColumn(int work_height, int row_height);
// The rows a column gets for count items: at least 20, shortened one at a
// time until the last column is at least 0.9 full.
int ColumnRows(int rows, int count);
// Bar breaks on items n, 2n, ... of a submenu; false, changing nothing,
// when no row fits or the menu already has a break.
bool Split(Plan& menu, int rows);
// Column breaks become submenus titled after the break's item; runs of
// rows without a command become one separator.
Plan BreaksToSubmenus(const Plan& source);

struct Layout {
    bool inline_lists = false; // the submenu layout
    bool break_lists = true;   // "ui.break_search_menu"
    int rows = 0;              // rows per column on the anchor's monitor
};
// The whole plan of the model as it is shown.
Plan Arrange(const OptionMenu& model, uint32_t caption_id, const Layout& layout);

// Shows the plan at the screen point ((-1, -1): below the anchor) and
// returns the chosen command, 0 when none.
uint32_t Track(const OptionMenu& model, ui::HWND anchor, bool inline_lists, uint32_t caption_id, ui::POINT at);

} // namespace popup

// Builds a fresh model from the search, shows it and applies the chosen
// command; false when the menu was dismissed.
bool ShowOptionsMenu(SiteSearch& search, ui::HWND anchor, bool inline_lists, ui::POINT at);

} // namespace ss
