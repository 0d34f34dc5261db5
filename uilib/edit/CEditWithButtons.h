// An edit box with small flat buttons inside its right end: typically a
// clear button shown only while the box holds text. The buttons are child
// windows of the edit (CEditButtonWindow), reachable with Tab, and follow
// the edit's colours, enabled state and dark mode; the edit's right margin
// keeps room for them. It has the edit key hooks too (onEnter, onEscape,
// ...). Owner thread of the edit.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/gdi/gdi_types.h"
#include "uilib/dark_mode.h"
#include "uilib/edit/CEditKeyHooks.h"

// The private message the edit posts itself to look at the buttons'
// conditions again, with its two markers.
inline constexpr ui::UINT edit_buttons_refresh_message = ui::WM_USER + 13;
inline constexpr ui::WPARAM edit_buttons_refresh_wparam = 0x7A6D0B75;
inline constexpr ui::LPARAM edit_buttons_refresh_lparam = 0x0B7705ED;

// A flat button drawn by the library. The window's user data is its state.
namespace CEditButtonWindow {
// The class, registered on first use.
const char* class_name();
// What a button calls back: its background brush for a DC, its click, its
// Tab handling and whether it wants Tab.
struct callbacks {
    std::function<ui::HBRUSH(ui::HDC)> background;
    std::function<void()> click;
    std::function<void(ui::HWND)> tab;
    std::function<bool(ui::HWND)> want_tab;
};
void set_callbacks(ui::HWND button, callbacks c);
bool pressed(ui::HWND button);
bool hot(ui::HWND button);
} // namespace CEditButtonWindow

class CEditWithButtons : public CEditKeyHooks {
public:
    // Subclasses the edit (adding WS_CLIPCHILDREN) and returns the object,
    // which lives until the edit is destroyed. Null for a window that is no
    // window of this thread.
    static CEditWithButtons* attach(ui::HWND edit);

    using condition_t = std::function<bool(const std::string& text)>;
    // Appends a button, the first rightmost and each further one to the
    // left; condition (may be empty: always shown) decides on the edit's
    // text (its first 255 characters) whether it shows.
    void AppendButton(const char* name, std::function<void()> click, condition_t condition = {},
                      const char* caption = nullptr);
    // A button "clear" with the caption "×" that empties the box, shown
    // only while it holds text.
    void AddClearButton();
    // Places the buttons for the client size in the font (null: the edit's).
    void Layout(ui::SIZE size, ui::HFONT font);
    void refreshLayout();

    // Every button this wide: 1.5 times the width of "#" in the edit's font.
    bool fixedButtonWidth = false;
    int buttonWidth = 0; // 0 = not yet measured
    // Tab in the edit does not enter the buttons.
    bool noTabToButtons = false;

    // The button window of the record at the index; null before it shows.
    ui::HWND button(std::size_t index) const;

private:
    struct record {
        std::string name;
        std::string caption;
        std::function<void()> click;
        condition_t condition;
        bool visible = true;
        ui::HWND window = nullptr;
    };
    CEditWithButtons() = default;
    static ui::LRESULT proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                            ui::UINT_PTR id, ui::DWORD_PTR self);
    bool own(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result);
    std::string text_now() const;
    bool evaluate();
    bool any_condition() const;
    ui::HBRUSH colour_query(ui::HDC dc) const;
    void tab_from(ui::HWND button);
    bool wants_tab(ui::HWND button) const;
    int width_of(const record& r);

    ui::HWND m_edit = nullptr;
    ui::HWND m_dialog = nullptr;
    std::vector<record> m_buttons;
    dark_mode_settings m_dark;
};
