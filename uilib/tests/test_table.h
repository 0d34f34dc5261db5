// The test table of the list control's table tests and of its
// demonstration: rows kept in a vector (title, artist, length, group, check
// boxes and radio buttons), hooks the tests set, and the demonstration's
// dialog whose placeholder becomes the table.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "uilib/draw.h"
#include "uilib/list/CListControlWithSelection.h"

namespace uilib_test_table {

using namespace ui;

// The three strings come first and in column order, because InsertRows builds a row from them by
// position and leaves the other members at their defaults: group 0, no check box.
struct row {
    std::string title, artist, length;
    uint64_t group = 0;
    bool hasCheck = false;
    bool checked = false;
    // Looked at only when hasCheck is set: it turns the check box into a radio button.
    bool radio = false;
};

// The vector rows is the whole model, and the base reads it back through the overrides below. Code
// that changes which rows there are, or their order, must update the vector first and then call
// the matching OnItems... method. Logs and counters record what the base asked for, and the
// std::function hooks may stay empty.
class test_table : public CListControlWithSelectionBase {
public:
    std::vector<row> rows;
    bool interactive = true;
    bool typeFindOff = false;
    uint32_t dragTypes = 0;
    // One entry for each RequestReorder call, holding the whole order it was given.
    std::vector<std::vector<size_t>> reorders;
    int removeRequests = 0;
    std::vector<size_t> defaultActions;
    std::vector<std::pair<size_t, size_t>> groupActions;
    std::vector<size_t> clicked;
    int selectionChanges = 0;
    int toggles = 0;
    int drags = 0;
    std::function<void()> onSelectionChanged;
    std::function<void(size_t)> onItemClicked;
    std::function<void()> onRemove;

    size_t GetItemCount() const override { return rows.size(); }
    uint64_t GetItemGroup(size_t i) const override { return i < rows.size() ? rows[i].group : 0; }
    bool GetSubItemText(size_t item, size_t column, std::string& out) const override {
        if (item >= rows.size()) return false;
        const row& r = rows[item];
        // A column past 2 gives an empty text and still succeeds; only an item out of range
        // answers false.
        out = column == 0 ? r.title : column == 1 ? r.artist : column == 2 ? r.length : "";
        return true;
    }
    bool GetGroupHeaderText(size_t item, std::string& out) const override {
        if (item >= rows.size()) return false;
        out = "Group " + std::to_string(rows[item].group);
        return true;
    }
    const cell_type* GetCellType(size_t item, size_t column) const override {
        // The cast gives both arms of the conditional one pointer type.
        if (item < rows.size() && column == 0 && rows[item].hasCheck)
            return rows[item].radio ? static_cast<const cell_type*>(&cellRadio) : &cellCheckBox;
        // In a table from make_rows this is the artist "Doors" (4 % 5 = 4). It cannot meet the
        // check box case, which is limited to column 0.
        if (item == 4 && column == 1) return &cellLink;
        return CListControlWithSelectionBase::GetCellType(item, column);
    }
    bool AllowInteractiveCells() const override { return interactive; }
    bool GetCellCheckState(size_t item, size_t) const override {
        return item < rows.size() && rows[item].checked;
    }
    // The row is written before the base is called, so a read through GetCellCheckState from there
    // finds the new value. The counter rises even when the value stays the same.
    void SetCellCheckState(size_t item, size_t column, bool value) override {
        ++toggles;
        rows[item].checked = value;
        CListControlWithSelectionBase::SetCellCheckState(item, column, value);
    }
    void RequestReorder(const size_t* order, size_t count) override {
        reorders.emplace_back(order, order + count);
        // order[i] is the old index of the row that ends up at i: {2, 0, 1} turns A, B, C into C,
        // A, B. The order must name every row, as the new vector holds just the rows it lists.
        std::vector<row> next;
        for (size_t i = 0; i < count; ++i)
            next.push_back(rows[order[i]]);
        rows = std::move(next);
        OnItemsReordered(order, count);
    }
    // Removes nothing by itself: rows go only if the onRemove hook takes them out, for instance
    // through RemoveRows.
    void RequestRemoveSelection() override {
        ++removeRequests;
        if (onRemove) onRemove();
    }
    void ExecuteDefaultAction(size_t index) override { defaultActions.push_back(index); }
    void ExecuteDefaultActionGroup(size_t first, size_t count) override {
        groupActions.emplace_back(first, count);
    }
    // The hook comes last, so it runs with the counter raised and the base's own handling
    // finished.
    void OnSelectionChanged(const zcl::bit_array& a, const zcl::bit_array& b) override {
        ++selectionChanges;
        CListControlWithSelectionBase::OnSelectionChanged(a, b);
        if (onSelectionChanged) onSelectionChanged();
    }
    void OnItemClicked(size_t item, POINT pt) override {
        clicked.push_back(item);
        CListControlWithSelectionBase::OnItemClicked(item, pt);
        if (onItemClicked) onItemClicked(item);
    }
    uint32_t QueryDragDropTypes() const override { return dragTypes; }
    void OnBeginDrag(POINT, bool) override { ++drags; }
    size_t FindItemByTypedText() override {
        return typeFindOff ? npos : CListControlWithSelectionBase::FindItemByTypedText();
    }

    // Removes the rows of the mask as an owner does.
    void RemoveRows(const zcl::bit_array& mask) {
        // The mask is indexed by the old positions, so the count from before the removal goes
        // along with it. With bit 1 set on three rows, rows 0 and 2 stay and the base is told 3.
        const size_t old = rows.size();
        std::vector<row> kept;
        for (size_t i = 0; i < old; ++i) {
            if (!mask.get(i)) kept.push_back(rows[i]);
        }
        rows = std::move(kept);
        OnItemsRemoved(mask, old);
    }
    // Positions must ascend. Each insertion shifts the rows behind it, so only then is every
    // position also the final index the mask marks: {1, 3} on A, B, C gives A, New, B, New, C with
    // bits 1 and 3 set.
    void InsertRows(const std::vector<size_t>& at, bool select) {
        const size_t old = rows.size();
        for (size_t p : at)
            rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(p), row{"New", "New", "0:00"});
        // Sized after the insertions, since its bits stand for positions in the grown table.
        zcl::bit_array_bytes mask(rows.size());
        for (size_t p : at)
            mask.set(p, true);
        OnItemsInserted(mask, old, rows.size(), select);
    }
    std::vector<size_t> Selected() const {
        std::vector<size_t> out;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (IsItemSelected(i)) out.push_back(i);
        }
        return out;
    }
    using CListControlWithSelectionBase::columns;
};

// Contents depend only on the index, so tests can predict them. With groupSize 3, row 7 is "Song
// 7", has the third artist, length "1:07", group 7 / 3 + 1 = 3 and no check box. A groupSize of 0
// skips the division and leaves every row in group 0.
inline std::vector<row> make_rows(size_t n, size_t groupSize = 0) {
    static const char* artists[] = {"Abba", "Beatles", "Rock & Roll Band With A Really Long Name", "Cream",
                                    "Doors"};
    std::vector<row> out;
    for (size_t i = 0; i < n; ++i) {
        row r;
        r.title = "Song " + std::to_string(i);
        r.artist = artists[i % 5];
        r.length = std::to_string(i % 6) + ":0" + std::to_string(i % 10);
        r.group = groupSize ? i / groupSize + 1 : 0;
        r.hasCheck = i % 3 == 0;
        out.push_back(r);
    }
    return out;
}

// The address of the static serves as a module handle that is unique and not null. As the function
// is inline, all sources including this header get the same one.
inline HINSTANCE table_module() {
    static int tag;
    return reinterpret_cast<HINSTANCE>(&tag);
}

enum : int { kTableDialog = 911, kTablePlace = 30 };

constexpr DialogItem kTableItems[] = {
    {kTablePlace, "Static", "", 7, 7, 260, 160, WS_VISIBLE},
    {IDOK, "Button", "OK", 217, 172, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
};

constexpr DialogTemplate kTableTemplate{.id = kTableDialog,
                                        .cx = 274,
                                        .cy = 192,
                                        .style = WS_POPUP | WS_CAPTION,
                                        .caption = "Table",
                                        .items = kTableItems};

// TRUE for WM_INITDIALOG lets the dialog set the default focus; FALSE leaves every other message
// to the default handling.
inline INT_PTR table_dialog_proc(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

} // namespace uilib_test_table
