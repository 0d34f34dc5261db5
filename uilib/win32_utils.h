// Small helpers that the whole user interface shares: the last error as an
// exception, keeping the system awake, DPI and font metrics, scaled fonts,
// header sort arrows, list-view and menu shortcuts, a child's background
// painted by its parent, deleting a word in an edit, the system's
// description, the drag threshold and command-line splitting.
//
// Threads: the window functions run on the thread that owns the window; the
// rest on any thread unless noted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls/auto_complete.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/gdi/gdi.h"

namespace platform {
class sleep_inhibitor;
}

// Throws exception_win32 with the calling thread's last error
// (ui::GetLastError). Callers that need an exact code clear it with
// ui::SetLastError(0) before the call that may fail.
[[noreturn]] void raise_last_win32_error();

// Creates the modeless dialog `id` of `module`, handing `owner` to `proc` as
// its WM_INITDIALOG parameter; the procedure owns it from then on. When the
// window cannot be created, `discard` frees the owner and the last error is
// thrown.
ui::HWND dialog_create_owned(ui::HINSTANCE module, int id, ui::HWND parent, ui::DLGPROC proc, void* owner,
                             void (*discard)(void*));
template <class T>
ui::HWND dialog_create_owned(ui::HINSTANCE module, int id, ui::HWND parent, ui::DLGPROC proc, T* owner) {
    return dialog_create_owned(module, id, parent, proc, owner, [](void* p) { delete static_cast<T*>(p); });
}

// Ends a dialog that reports its end through a callback: disables the window
// so that nothing reaches it while the callback runs, calls the callback (moved
// out first, so it runs at most once) with `code`, then destroys the window.
void dialog_finish(ui::HWND dialog, std::function<void(int)>& done, int code);

// Keeps the machine from sleeping while on: a logind sleep inhibitor taken
// over the system bus. Without a bus it does nothing, silently. Owned by its
// creator; never throws from set.
class power_request {
public:
    explicit power_request(const char* reason);
    ~power_request();
    power_request(const power_request&) = delete;
    power_request& operator=(const power_request&) = delete;

    // Nothing when the state is unchanged.
    void set(bool on);
    bool is_on() const { return m_on; }

private:
    std::unique_ptr<platform::sleep_inhibitor> m_inhibitor;
    bool m_on = false;
};

// Saves a DC's state and restores it when the scope ends.
class dc_state_scope {
public:
    explicit dc_state_scope(ui::HDC dc) : m_dc(dc), m_saved(ui::SaveDC(dc)) {}
    ~dc_state_scope() { ui::RestoreDC(m_dc, m_saved); }
    dc_state_scope(const dc_state_scope&) = delete;
    dc_state_scope& operator=(const dc_state_scope&) = delete;

private:
    ui::HDC m_dc;
    int m_saved;
};

namespace zcl {

// The window's text, UTF-8 both ways; empty for a window without text.
void set_window_text_utf8(ui::HWND window, const char* text);
std::string string_from_window_text(ui::HWND window);
// Horizontal dialog units of the dialog in pixels; 0 when it is no dialog.
int dialog_units_to_pixels(ui::HWND dialog, int units);
// The modifier keys held now as a hot-key mask: Alt 1, Ctrl 2, Shift 4,
// either Windows key 8.
unsigned key_modifiers();
// When the window is the active window or holds it (through parents and
// owners), activates the window's parent, or its owner when it is
// top-level; otherwise does nothing.
void activate_parent_if_active(ui::HWND window);

} // namespace zcl

// Metrics.
int dpi_x_of_window(ui::HWND window);
int dpi_y_of_screen();
// {LOGPIXELSX, LOGPIXELSY} of the window's DC; a null window: the screen's.
ui::SIZE dpi_of_window(ui::HWND window);
// The font's height in device pixels, at least 1.
int font_height_pixels(ui::HFONT font);
// The rectangle the pointer must leave before a press becomes a drag, at the
// dpi given: the layer's SM_CXDRAG and SM_CYDRAG (read once and kept while
// both are non-zero; a value of 0 or less counts as 1) scaled by dpi / 96.
ui::SIZE drag_threshold(ui::SIZE dpi);
// The scaling of drag_threshold for metrics width × height.
ui::SIZE drag_threshold_of(int width, int height, ui::SIZE dpi);

// Fonts: each returns a new font that the caller deletes; null when the
// font given is none.
// The height times factor, rounded half away from zero; a result of 0
// becomes −1, 0 or 1 following the sign of the old height.
ui::HFONT font_scale_copy(ui::HFONT font, double factor);
// The same, bold (weight 700).
ui::HFONT font_scale_bold(ui::HFONT font, double factor);
// The window's WM_GETFONT font 1.3 times as high and bold, for headings.
ui::HFONT ui_font_enlarged(ui::HWND window);
// The scaled height the font helpers use.
long scaled_font_height(long height, double factor);

// Controls.
// Sets the sort arrow of one header column (ascending: up, else down) and
// clears the others; a column of −1 or beyond the count clears all. Only
// items whose format changes are written.
void header_set_sort_indicator(ui::HWND header, int column, bool ascending);
// Makes the item with the command id the menu's default.
void menu_item_set_default(ui::HMENU menu, ui::UINT command);
// Inserts a row with the text (index −1: at the end). The new index or −1.
int listview_insert_item(ui::HWND list, int index, const char* text);
// Inserts a left-aligned column whose width is in the parent's dialog units
// (used as pixels when the parent is no dialog). The index or −1.
int listview_insert_column(ui::HWND list, int index, const char* title, int width_dlu);
bool listview_set_item_text(ui::HWND list, int item, int sub_item, const char* text);
// Has the parent erase the child's background into the child's DC: the
// parent's WM_ERASEBKGND with the DC clipped to the child and its origin
// moved to the child's position. The DC's state, origin and clip are as
// before afterwards. Returns the parent's answer.
ui::LRESULT erase_with_parent_background(ui::HWND child, ui::HWND parent, ui::HDC dc);
// A subclass procedure answering WM_ERASEBKGND with
// erase_with_parent_background; its reference data is the parent.
ui::LRESULT parent_background_subclass(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                       ui::UINT_PTR id, ui::DWORD_PTR parent);
// Ctrl+Backspace (backward) and Ctrl+Delete (forward): deletes the word
// before or after the caret as one undoable change. Nothing for a read-only
// edit or while text is selected.
void edit_delete_word(ui::HWND edit, bool forward);

// System.
// Always false: the program runs natively.
bool wine_detect();
// All bits set: the system counts as later than every minimum build.
uint32_t win10_build_number();
// The process-wide system description text.
std::string& system_description_text();
// Appends the running system's description (the crash log's system line:
// distribution, kernel release, machine) to system_description_text.
void os_description();

// Command line.
// Splits at spaces; double quotes group (and are dropped). A text starting
// with a space gives an empty first token; trailing spaces give none.
void cmdline_split(const char* text, std::vector<std::string>& out);
// The index of the first element after element 0 that is "/" + name, or −1.
int cmdline_find_switch(const std::vector<std::string>& args, const char* name);
bool cmdline_has_switch(const std::vector<std::string>& args, const char* name);

// Auto-completion.
// Attaches the source's strings to the edit with the options (ACO_*): an
// auto-complete object, initialised with the edit and the source, then given
// the options. The first failure is returned, else S_OK. Owner thread of the
// edit.
ui::HRESULT auto_complete_attach(ui::HWND edit, ui::IEnumString* source, ui::DWORD options);
// A new source (one reference, the caller's) holding the strings in order.
ui::auto_complete_strings* auto_complete_strings_from_list(const std::vector<std::string>& list);
