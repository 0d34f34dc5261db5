// A report-style list control whose columns the user picks from a menu on
// its header: a table of known columns with their defaults, list columns
// inserted and removed as the user toggles them, the cells of the shown
// columns filled through one text function of the view, and the choice
// (shown, width, order) kept in a settings file across restarts.
//
// Main thread (the window layer's).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/types.h"

// One known column.
struct TlvColumn {
    int32_t id = 0;
    int32_t title = 0;            // text number of the header
    const char* english = "";     // the header's default text
    int32_t format = 0;           // 0 left, 1 right
    bool visible = false;
    int32_t width = 0;            // pixels when positive; minus dialog units when negative
    bool copyable = false;
    int32_t order = -1;           // display position among the shown columns; -1 none
};

// The columns of the task list view, in menu order.
const std::vector<TlvColumn>& TaskListColumns();

class CListColumnSelect {
public:
    static constexpr int kResetCommand = 33203;
    static constexpr int kAllCommand = 33204;
    // The list control's style.
    static constexpr ui::DWORD kStyle = 1442906121;

    // A command number of 0 leaves that item out of the header menu.
    explicit CListColumnSelect(std::vector<TlvColumn> defaults, int reset_command = kResetCommand,
                               int all_command = kAllCommand);
    virtual ~CListColumnSelect();
    CListColumnSelect(const CListColumnSelect&) = delete;
    CListColumnSelect& operator=(const CListColumnSelect&) = delete;

    // Makes the list control, loads the column settings and shows the
    // chosen columns. The settings are saved when the control goes.
    ui::HWND Create(ui::HWND parent, const ui::RECT& rect, int id);
    ui::HWND window() const { return m_hWnd; }

    // Nothing for an index outside the table or a column already so.
    void SetColumnVisible(std::size_t index, bool visible);
    void ShowAll();
    // The defaults again: shown columns, widths and orders.
    void Reset();
    // The view's texts of the row's record for the column (-1: every one).
    void FillCell(int row, int column_id);
    // Appends a row for the record at the end; the cells are filled.
    int AppendRecord(ui::LPARAM record);

    const std::vector<TlvColumn>& Columns() const { return m_columns; }
    // The header menu: a checked item per column (command = index + 1),
    // then, with the commands, "<All>" and "<Reset>".
    ui::HMENU BuildColumnMenu() const;
    // A command of that menu; anything else does nothing.
    void RunColumnCommand(int command);

protected:
    virtual void FillTexts(int row, int column_id, ui::LPARAM record) = 0;
    virtual std::string SettingsPath() const = 0;
    // After the control is made and its settings are applied.
    virtual void Initialise() {}
    virtual void PrepareItem(ui::LVITEM&) {}
    // The view's own handling before the control's; true when taken.
    virtual bool HandleMessage(ui::UINT, ui::WPARAM, ui::LPARAM, ui::LRESULT&) { return false; }
    // Sets the text of the row's cell of the column when the column is shown.
    virtual void SetCell(int row, int column_id, const std::string& text);

    // The list column that shows the table's column: the shown columns
    // before it in table order.
    int DisplayPosition(std::size_t index) const;
    const TlvColumn* ColumnById(int32_t id) const;

private:
    static ui::LRESULT Subclass(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                ui::UINT_PTR id, ui::DWORD_PTR data);
    void InsertColumn(int position, const TlvColumn& column);
    void InsertShownColumns();
    void LoadSettings();
    void SaveSettings();
    void ShowHeaderMenu(ui::LPARAM point);

    std::vector<TlvColumn> m_defaults;
    std::vector<TlvColumn> m_columns;
    int m_resetCommand;
    int m_allCommand;
    ui::HWND m_hWnd = nullptr;
};
