// The list of cookies the cookie editor and the paste dialog show: eight
// sortable columns, one row per record, rows removed with Delete and any
// field of the selected rows changed in an editor over the focused row's
// cell. Every changed record goes through the cookie engine first, so the
// list holds only cookies in the form the engine keeps. After any change of
// its rows the list sends its parent WM_NOTIFY with CLN_CHANGED. Owned by
// its dialog; main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls/accelerator.h"
#include "platform/ui/core/types.h"
#include "plugins/video/core/ui/annotator.h"
#include "plugins/video/inet/http/cookies.h"

namespace inet {

// Sent in an NMHDR from the list's window and id.
inline constexpr ui::UINT CLN_CHANGED = static_cast<ui::UINT>(-200);

// The list's commands: edit the cell of column 0 to 7 in the focused row,
// remove the selected rows, select every row; the context menu's "Modify"
// sub-menu; the window id of the cell editor.
inline constexpr ui::WORD kEditCellFirst = 12151;
inline constexpr ui::WORD kEditCellLast = 12158;
inline constexpr ui::WORD kRemoveSelected = 12164;
inline constexpr ui::WORD kSelectAll = 12165;
inline constexpr ui::WORD kModifyMenu = 12161;
inline constexpr int kCellEditor = 12110;
inline constexpr int kCookieColumns = 8;

// The Expires cell: "0" for a session cookie, else the local date and time
// in the user's LC_TIME ("%x %X"); "?" when the time has no local form.
std::string ExpiresText(int64_t expires);

class CookieListCtrl {
public:
    CookieListCtrl();
    ~CookieListCtrl();
    CookieListCtrl(const CookieListCtrl&) = delete;
    CookieListCtrl& operator=(const CookieListCtrl&) = delete;

    // Subclasses the report list view and sets it up (columns, widths,
    // accessible name); false when it cannot be subclassed.
    bool Attach(ui::HWND list);
    ui::HWND window() const { return m_list; }

    // Replaces every row (focus kept on an equal record); sends CLN_CHANGED.
    void SetCookies(std::vector<Cookie> cookies);
    // Appends rows for copies of the records, then sorts; sends CLN_CHANGED
    // unless cookies is empty.
    void AddCookies(const std::vector<Cookie>& cookies);
    // The records in row order.
    std::vector<Cookie> Cookies() const;
    int size() const { return static_cast<int>(m_cookies.size()); }
    // The row's record; a row outside the list ends the process.
    const Cookie& CookieAt(int row) const;
    // Removes the row and its record; CLN_CHANGED for each removed row.
    void RemoveRow(int row);
    void RemoveSelected();

    // Column 0 to 7; marks the column's header and sorts.
    void SetSort(int column, bool descending);
    // Sorts the rows, keeping the focused record in view.
    void Sort();
    int SortColumn() const { return m_sort_column; }
    bool SortDescending() const { return m_descending; }
    // Three-way comparison: by column, then by the other columns in index
    // order; negated when descending.
    static int CompareCookies(const Cookie& a, const Cookie& b, int column, bool descending);

    // Opens the column's editor over the focused row's cell; nothing without
    // a focused row or a cell to place it on, or for an expiry without a
    // local time.
    void EditCell(int column);
    // The record after the engine's normalisation into the row; false, and
    // the row unchanged, when the engine refuses it.
    bool ReplaceCookie(int row, const Cookie& cookie);

    // The keys of the list's commands.
    ui::HACCEL accelerators() const { return m_accel; }

private:
    struct Column;
    static ui::LRESULT proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                            ui::UINT_PTR id, ui::DWORD_PTR data);
    bool handle(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result);
    void command(ui::WORD id);
    void context_menu(ui::LPARAM lparam);
    void changed();
    void sort_records();
    void fill_row(int row);
    void insert_row(int row);
    int row_of(const Cookie* record) const;
    int focused_row() const;
    std::vector<int> selected_rows() const;
    void focus_row(int row);
    void size_columns(bool fit_others);
    bool cell_rect(int row, int column, ui::RECT& rect) const;
    int column_at(int x) const;
    void end_edit(ui::HWND editor, bool cancelled, int column, const Cookie& start);

    ui::HWND m_list = nullptr;
    // Row i shows m_cookies[i]; the rows' item data point to the records.
    std::vector<std::unique_ptr<Cookie>> m_cookies;
    int m_sort_column = 0;
    bool m_descending = false;
    // The columns sharing the width the others leave, with their fractions.
    std::vector<std::pair<int, double>> m_proportional;
    ui::HACCEL m_accel = nullptr;
    acc::Annotator m_annotator;
    acc::Annotator m_editor_annotator;
    // Cleared as the list goes: an editor ending later finds it empty.
    std::shared_ptr<CookieListCtrl*> m_token;
};

} // namespace inet
