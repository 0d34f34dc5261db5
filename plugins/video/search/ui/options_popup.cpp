/*
 * Plans the options model as a tree of nodes, turns that tree into a native popup menu, and passes
 * the picked command back to the search. ShowOptionsMenu has the search fill a model; Track reads
 * the setting and monitor height, and Arrange makes the plan from them. Captions are marked on the
 * plan, then drawn by a subclass procedure on the anchor window. That procedure, the menu items
 * and the font share one CaptionPainter on Track's stack, so all three are torn down before Track
 * returns.
 */
#include "plugins/video/search/ui/options_popup.h"

#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/last_error.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/ui/window_helpers.h"
#include "plugins/video/search/site_search.h"

namespace ss {

namespace popup {

// In menu text a single "&" underlines the next letter instead of showing, so "Q&A" has to become
// "Q&&A".
std::string DoubleAmpersands(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '&') out += '&';
    }
    return out;
}

int RowsPerColumn(int work_height, int row_height) {
    if (row_height <= 0 || work_height <= 0) return 0;
    return work_height / row_height;
}

// Shortening evens out the columns. For 100 items and 45 rows, the quotient climbs from 2.22 to
// 2.94 at 34 rows, where the loop stops: columns of 34, 34 and 32. A list that fits, or a limit of
// 20 or less, comes back unchanged.
int ColumnRows(int rows, int count) {
    if (rows <= 0 || rows >= count) return rows;
    while (rows > 20) {
        const double columns = static_cast<double>(count) / rows;
        if (columns - std::floor(columns) >= 0.9) break;
        --rows;
    }
    return rows;
}

namespace {

// Popups are left out, so a break flag on a submenu row neither starts a group nor blocks Split.
bool has_break(const Node& n) {
    return !n.popup() && (n.flags & (kBreak | kBarBreak)) != 0;
}

Node plain(const OptionItem& item) {
    Node n;
    n.id = item.id;
    n.flags = item.flags;
    n.text = DoubleAmpersands(item.text);
    return n;
}

void append_items(Plan& menu, const OptionItems& items, const Layout& layout, bool is_submenu);

// data records how the children were treated, for the later passes: kSplitRan when Split accepted
// the list, 0 when it refused, and kNeverSplit when the setting keeps lists whole.
Node submenu(const OptionItem& item, const Layout& layout) {
    Node n;
    n.flags = item.flags | kPopup;
    n.text = DoubleAmpersands(item.text);
    append_items(n.children, item.children, layout, true);
    if (layout.break_lists)
        n.data = Split(n.children, layout.rows) ? kSplitRan : 0;
    else
        n.data = kNeverSplit;
    return n;
}

void append_items(Plan& menu, const OptionItems& items, const Layout& layout, bool is_submenu) {
    bool breaks = false;
    for (const OptionItem& item : items.items()) {
        if (item.submenu) {
            menu.push_back(submenu(item, layout));
        } else {
            menu.push_back(plain(item));
            breaks = breaks || has_break(menu.back());
        }
    }
    // Runs after the loop because it rewrites the complete list. It is limited to submenus: at the
    // top level, menu already holds the captions and rows of earlier columns, which must not be
    // regrouped here.
    if (is_submenu && breaks && !layout.break_lists) menu = BreaksToSubmenus(menu);
}

Plan copy_plan(const Plan& source) {
    return source;
}

// Captions and group headers of a popup that was not cut into columns,
// and the captions of stacked columns, are drawn by the owner.
void prepare_captions(Plan& menu, bool split, int rows) {
    for (Node& n : menu) {
        if (n.popup()) {
            // In a list that Split accepted, breaks sit on ordinary rows, so the flag keeps those
            // rows from being taken for captions.
            prepare_captions(n.children, (n.data & kSplitRan) != 0, rows);
            // Must follow the recursive call: the breaks added here would otherwise turn ordinary
            // rows into captions. It also reaches the submenus that BreaksToSubmenus made, which
            // have not been cut yet. A list that already has breaks is refused by Split and stays
            // as it is.
            if (!(n.data & kNeverSplit)) Split(n.children, rows);
            continue;
        }
        if ((has_break(n) && !split) || (n.data & kStackedCaption)) n.caption = true;
    }
}

} // namespace

// Two separators count as one row when the column height is chosen, but breaks are placed by plain
// index. With 60 commands and 45 rows the height becomes 31, so item 31 gets a bar and the columns
// hold 31 and 29. True means the list was accepted, even when it was short enough to need no
// break.
bool Split(Plan& menu, int rows) {
    if (rows <= 0) return false;
    int separators = 0;
    for (const Node& n : menu) {
        if (has_break(n)) return false;
        separators += n.separator() ? 1 : 0;
    }
    const int count = static_cast<int>(menu.size()) - separators / 2;
    const int n = ColumnRows(rows, count);
    for (std::size_t at = static_cast<std::size_t>(n); n > 0 && at < menu.size(); at += static_cast<std::size_t>(n))
        menu[at].flags |= kBarBreak;
    return true;
}

Plan BreaksToSubmenus(const Plan& source) {
    Plan out;
    // The submenu now being filled. Rows before the first break have none and stay at the top
    // level.
    std::optional<Node> open;
    const auto target = [&]() -> Plan& { return open ? open->children : out; };
    for (const Node& n : source) {
        // Tested before the break, so a row with id 0 becomes a separator even if it carries a
        // break flag.
        if (n.id == 0 && !n.popup()) {
            Plan& t = target();
            if (t.empty() || !t.back().separator()) {
                Node separator;
                separator.flags = kSeparator;
                t.push_back(separator);
            }
        } else if (n.popup()) {
            Node copy = n;
            // The breaks of a list already split only divide it into columns; converting them
            // would turn those rows into submenu titles.
            if (!(n.data & kSplitRan)) copy.children = BreaksToSubmenus(n.children);
            target().push_back(std::move(copy));
        } else if (has_break(n)) {
            if (open) out.push_back(std::move(*open));
            open.emplace();
            // The caption's id and grayed state are dropped so that the submenu can be opened. Its
            // data is kept, which carries kNeverSplit over to prepare_captions.
            open->flags = kPopup;
            open->text = n.text;
            open->data = n.data;
        } else {
            target().push_back(n);
        }
    }
    if (open) out.push_back(std::move(*open));
    return out;
}

// Builds one flat list, a caption followed by its column's rows. The submenu layout then folds the
// list at the captions' breaks, while the tabular layout keeps them as screen columns.
Plan Arrange(const OptionMenu& model, uint32_t caption_id, const Layout& layout) {
    Plan raw;
    const auto& columns = model.columns();
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const OptionColumn& column = columns[k];
        Node caption;
        // A nonzero id also keeps BreaksToSubmenus from taking the caption for a separator.
        caption.id = caption_id + static_cast<uint32_t>(k);
        caption.flags = kGrayed;
        caption.text = DoubleAmpersands(column.title());
        // The first column has nothing to its left and needs no bar, but it still gets a break,
        // since that is what marks its caption.
        if (k == 0) {
            caption.flags |= kBreak;
        } else if (column.stacked() && !layout.inline_lists) {
            Node separator;
            separator.flags = kSeparator;
            raw.push_back(separator);
        } else {
            caption.flags |= kBarBreak;
        }
        if (layout.inline_lists && !layout.break_lists) caption.data = kNeverSplit;
        // A stacked caption continues the column above it and carries no break, so this mark is
        // how prepare_captions recognises it.
        if (!layout.inline_lists && column.stacked()) caption.data = kStackedCaption;
        raw.push_back(caption);
        append_items(raw, column, layout, false);
    }
    Plan plan = layout.inline_lists ? BreaksToSubmenus(raw) : copy_plan(raw);
    prepare_captions(plan, false, layout.rows);
    return plan;
}

namespace {

// What the owner of the shown menu draws: the bold captions.
struct CaptionPainter {
    std::vector<std::string> texts;
    ui::HFONT font = nullptr;
};

static_assert(kBreak == ui::MF_MENUBREAK && kBarBreak == ui::MF_MENUBARBREAK,
              "the plan's breaks are the menu's");

ui::HMENU to_menu(const Plan& plan, CaptionPainter& painter) {
    ui::HMENU menu = ui::CreatePopupMenu();
    for (const Node& n : plan) {
        // A break starts the item's column on the screen.
        const uint32_t column = n.flags & (ui::MF_MENUBREAK | ui::MF_MENUBARBREAK);
        const uint32_t state = (n.flags & (kGrayed | ui::MF_CHECKED)) | column;
        if (n.popup()) {
            ui::AppendMenu(menu, ui::MF_POPUP | state, reinterpret_cast<ui::UINT_PTR>(to_menu(n.children, painter)),
                           n.text.c_str());
        } else if (n.separator()) {
            ui::AppendMenu(menu, ui::MF_SEPARATOR | column, 0, nullptr);
        } else if (n.caption) {
            // The item data is the one-based position in texts, not a pointer, because the strings
            // may move as the vector grows. Zero is left to mean no text.
            painter.texts.push_back(n.text);
            ui::AppendMenu(menu, ui::MF_OWNERDRAW | kGrayed | column, n.id,
                           reinterpret_cast<const char*>(static_cast<uintptr_t>(painter.texts.size())));
        } else {
            ui::AppendMenu(menu, ui::MF_STRING | state, n.id, n.text.c_str());
        }
    }
    return menu;
}

std::string caption_text(const CaptionPainter& painter, ui::DWORD_PTR data) {
    if (data == 0 || data > painter.texts.size()) return {};
    // Shown as it stands: the doubled "&" are one again.
    std::string out;
    const std::string& text = painter.texts[data - 1];
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') ++i;
    }
    return out;
}

int three_units() {
    DialogUnits measure;
    font_metrics_for_dialog(measure, nullptr, nullptr);
    return dialog_units_to_pixels_x(measure, 3);
}

// Windows sends the measuring and drawing of owner-drawn menu items to the menu's owner, here the
// anchor. Other messages, and owner-drawn controls that are not menus, go on to the window's own
// handling.
ui::LRESULT painter_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::UINT_PTR,
                         ui::DWORD_PTR data) {
    auto* painter = reinterpret_cast<CaptionPainter*>(data);
    if (msg == ui::WM_MEASUREITEM) {
        auto* mis = reinterpret_cast<ui::MEASUREITEMSTRUCT*>(lparam);
        if (mis && mis->CtlType == ui::ODT_MENU) {
            ui::HDC dc = ui::GetDC(nullptr);
            ui::HGDIOBJ old = ui::SelectObject(dc, painter->font);
            const std::string text = caption_text(*painter, mis->itemData);
            ui::SIZE size{};
            ui::GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
            // The old font goes back before the DC is released; Track deletes the caption font
            // later, and it must not still be selected then.
            ui::SelectObject(dc, old);
            ui::ReleaseDC(nullptr, dc);
            // Leaves room for the same left margin that drawing adds.
            mis->itemWidth = static_cast<ui::UINT>(size.cx + three_units());
            mis->itemHeight = static_cast<ui::UINT>(ui::GetSystemMetrics(ui::SM_CYMENU));
            return ui::TRUE;
        }
    } else if (msg == ui::WM_DRAWITEM) {
        auto* dis = reinterpret_cast<ui::DRAWITEMSTRUCT*>(lparam);
        if (dis && dis->CtlType == ui::ODT_MENU) {
            ui::HGDIOBJ old = ui::SelectObject(dis->hDC, painter->font);
            ui::SetBkMode(dis->hDC, ui::TRANSPARENT);
            ui::RECT r = dis->rcItem;
            r.left += three_units();
            const std::string text = caption_text(*painter, dis->itemData);
            // Prefix handling is off because caption_text has already made the doubled "&" single
            // again.
            ui::DrawText(dis->hDC, text.c_str(), -1, &r, ui::DT_SINGLELINE | ui::DT_VCENTER | ui::DT_NOPREFIX);
            ui::SelectObject(dis->hDC, old);
            return ui::TRUE;
        }
    }
    return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
}

// Gives 0 when the anchor is on no monitor; Split then refuses and the lists stay in one column.
int anchor_rows(ui::HWND anchor) {
    ui::MONITORINFO info;
    ui::HMONITOR monitor = ui::MonitorFromWindow(anchor, ui::MONITOR_DEFAULTTONULL);
    if (!monitor || !ui::GetMonitorInfo(monitor, &info)) return 0;
    return RowsPerColumn(info.rcWork.bottom - info.rcWork.top, ui::GetSystemMetrics(ui::SM_CYMENU));
}

} // namespace

uint32_t Track(const OptionMenu& model, ui::HWND anchor, bool inline_lists, uint32_t caption_id, ui::POINT at) {
    Layout layout;
    layout.inline_lists = inline_lists;
    layout.break_lists = settings::ui_break_search_menu.get();
    layout.rows = anchor_rows(anchor);
    const Plan plan = Arrange(model, caption_id, layout);

    CaptionPainter painter;
    ui::LOGFONT lf{};
    ui::GetObject(ui::GetStockObject(ui::DEFAULT_GUI_FONT), sizeof lf, &lf);
    // Makes the menu font bold within the largest weight allowed: a normal 400 would reach 1100
    // and is held at 1000.
    lf.lfWeight = std::min<int>(lf.lfWeight + 700, 1000);
    painter.font = ui::CreateFontIndirect(&lf);
    ui::HMENU menu = to_menu(plan, painter);
    // The procedure gets a pointer to a local object. That holds because TrackPopupMenuEx does not
    // return until the menu closes, and the subclass is removed right after.
    ui::SetWindowSubclass(anchor, painter_proc, 1, reinterpret_cast<ui::DWORD_PTR>(&painter));

    ui::TPMPARAMS params;
    ui::RECT anchor_rect{};
    ui::GetWindowRect(anchor, &anchor_rect);
    // Only this default position excludes the anchor's rectangle, so that the menu does not cover
    // the anchor.
    if (at.x == -1 && at.y == -1) {
        at = ui::POINT{anchor_rect.left, anchor_rect.bottom};
        params.rcExclude = anchor_rect;
    }
    at.x = util::ClampToWorkArea(at.x, at.y);
    // TPM_RETURNCMD makes the call return the chosen id, or 0 on dismissal, instead of sending a
    // command message to the anchor.
    const auto command = static_cast<uint32_t>(ui::TrackPopupMenuEx(
        menu, ui::TPM_RETURNCMD | ui::TPM_NONOTIFY | ui::TPM_RIGHTBUTTON, at.x, at.y, anchor, &params));
    // Messages are dispatched while the menu is open, so the anchor may have been destroyed by
    // now.
    if (ui::IsWindow(anchor)) ui::RemoveWindowSubclass(anchor, painter_proc, 1);
    ui::DestroyMenu(menu);
    ui::DeleteObject(painter.font);
    return command;
}

} // namespace popup

bool ShowOptionsMenu(SiteSearch& search, ui::HWND anchor, bool inline_lists, ui::POINT at) {
    // The same base goes to BuildMenu and Command, which lets the search map the returned id back
    // to its option. BuildMenu's result is the id for the first caption.
    constexpr uint32_t first = 50000;
    OptionMenu model;
    const uint32_t caption_id = search.BuildMenu(model, first, inline_lists);
    const uint32_t command = popup::Track(model, anchor, inline_lists, caption_id, at);
    if (command == 0) return false;
    search.Command(anchor, command, first, inline_lists);
    return true;
}

} // namespace ss
