// The drop-down list combo boxes of the options pages: the standard list
// never opens. CComboBoxCustomDropDown turns a click, F4, Down and Alt+Down
// into CB_SHOWDROPDOWN, which tells the parent (CBN_DROPDOWN);
// CComboBoxMenuDropDown shows a popup menu of the combo's entries in its
// place and reports a choice as a posted CBN_SELCHANGE. Main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/core/types.h"

namespace options {

class CComboBoxCustomDropDown {
public:
    CComboBoxCustomDropDown() = default;
    virtual ~CComboBoxCustomDropDown();
    CComboBoxCustomDropDown(const CComboBoxCustomDropDown&) = delete;
    CComboBoxCustomDropDown& operator=(const CComboBoxCustomDropDown&) = delete;

    // Takes over an existing combo box until UnsubclassWindow or the window
    // goes. False for a window that is not there or a second call.
    bool SubclassWindow(ui::HWND combo);
    void UnsubclassWindow();
    ui::HWND window() const { return m_hWnd; }

protected:
    // True when the message was taken; result is its answer.
    virtual bool handle(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result);
    // After the window's last message, the object no longer tied to it.
    virtual void OnFinalMessage(ui::HWND) {}

    ui::HWND m_hWnd = nullptr;

private:
    static ui::LRESULT proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                            ui::UINT_PTR id, ui::DWORD_PTR data);
};

class CComboBoxMenuDropDown : public CComboBoxCustomDropDown {
public:
    // While the popup menu is tracked.
    bool menu_shown() const { return m_menu_shown; }

    // Command ids of the default items: one per entry, by index.
    static constexpr ui::UINT kEntryBase = 0x8000;
    // A click that closes a menu must not open it again: none opens within
    // this time after any of these menus closed.
    static constexpr uint32_t kReopenGuardMs = 100;

protected:
    // The menu as built: a radio item per entry, the current one checked.
    virtual void fill_menu(ui::HMENU) {}
    // True when the command was taken; else the combo selects entry
    // id - kEntryBase.
    virtual bool on_menu_command(ui::UINT) { return false; }
    virtual void after_change() {}

    bool handle(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result) override;

private:
    void show_menu();

    bool m_menu_shown = false;
    // Cleared by the destructor: the menu's tracking may outlive the object.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace options
