// A combo box with a drop-down of what was typed before: it takes over an
// existing drop-down combo (and its edit and list parts), fills the list
// from a history, offers the history's context menu, removes the selected
// entry with Delete while the list is open and, with commit_on_enter, adds
// the text on Enter and tells the parent (WM_COMMAND, code 2385). Main
// thread; the object must outlive the taken-over windows or be destroyed
// first, which gives them back.
#pragma once

#include "platform/ui/core/types.h"
#include "plugins/video/sdk/dropdown_history.h"

namespace ss {

// The notification code posted to the parent after an Enter commit.
inline constexpr int kHistoryCommit = 2385;

class HistoryComboBox {
public:
    HistoryComboBox(cfg_dropdown_history& history, bool commit_on_enter)
        : m_history(history), m_commitOnEnter(commit_on_enter) {}
    ~HistoryComboBox();
    HistoryComboBox(const HistoryComboBox&) = delete;
    HistoryComboBox& operator=(const HistoryComboBox&) = delete;

    void SubclassWindow(ui::HWND combo);
    ui::HWND combo() const { return m_combo; }

private:
    static ui::LRESULT ComboProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                 ui::UINT_PTR id, ui::DWORD_PTR data);
    static ui::LRESULT EditProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                ui::UINT_PTR id, ui::DWORD_PTR data);
    bool ContextMenu(ui::HWND from, ui::LPARAM point);
    void Commit();
    bool DeleteSelected();

    cfg_dropdown_history& m_history;
    const bool m_commitOnEnter;
    ui::HWND m_combo = nullptr;
    ui::HWND m_edit = nullptr;
    ui::HWND m_list = nullptr;
};

} // namespace ss
