// The test driver: a headless window session on a fake clock, pumped by the
// test, with device input from a keyboard and a mouse.
#pragma once

#include <cstdint>
#include <deque>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/headless/headless_backend.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/exchange/drag_drop.h"
#include "platform/ui/core/types.h"

namespace ui::test {

enum class button { left, right, middle, x1, x2 };

// A dialog the driver opens modeless and shows: the template of the module.
struct window_spec {
    int dialog = 0;
    HINSTANCE module = nullptr;
    HWND owner = nullptr;
    DLGPROC proc = nullptr;
    LPARAM param = 0;
};

class Driver;

// The fonts every Driver session paints with (the DejaVu fonts only), for a
// program that shows the same windows on a desktop and compares them; once
// per process, before the first text is drawn.
void use_dejavu_fonts();

// A tree view of the current dialog as a user meets it. Items are named by
// their text, or by a path of texts joined with '/' ("Playback/Output");
// a name without '/' is the first item with the text, depth first. A
// missing item or control fails the test and does nothing. Each action
// pumps.
class Tree {
public:
    Tree(Driver& driver, int id) : driver_(driver), id_(id) {}
    // Opens the closed branches above the item with clicks on their buttons
    // and clicks the item's text.
    void select(std::string_view item);
    // Clicks the item's state image until it shows the state.
    void check(std::string_view item, bool on);
    // Clicks the item's button when the branch is not already as asked.
    void expand(std::string_view item, bool open = true);
    // Presses on the text of from, moves onto the text of to (beyond the
    // drag threshold on the way) and releases there.
    void drag(std::string_view from, std::string_view to);
    bool checked(std::string_view item);
    // The text of the caret item; empty when none.
    std::string selected();

private:
    Driver& driver_;
    int id_;
};

// A report list view of the current dialog as a user meets it. A missing
// row or control fails the test and does nothing. Each action pumps.
class List {
public:
    List(Driver& driver, int id) : driver_(driver), id_(id) {}
    // Clicks the row's first cell (scrolled into view first).
    void select(int row);
    // Clicks the row's check box until it shows the state.
    void check(int row, bool on);
    bool checked(int row);
    // The selected rows, top to bottom.
    std::vector<int> selected();

private:
    Driver& driver_;
    int id_;
};

// What an item of a menu shows.
struct menu_item_state {
    std::string text; // "&" kept, without the shortcut column
    bool separator = false;
    bool grayed = false;
    bool checked = false;
    bool submenu = false;
    friend bool operator==(const menu_item_state&, const menu_item_state&) = default;
};

// An open popup menu as a script meets it.
class Menu {
public:
    Menu(Driver& driver, HMENU menu) : driver_(driver), menu_(menu) {}
    // Moves the pointer over the item with the text ("&" ignored), opening
    // the submenus on the way, and clicks it. An item that is missing or
    // grayed fails the test and is not clicked.
    void choose(std::string_view text);
    // Escape until every menu is closed.
    void dismiss();
    // The items of the top menu.
    std::vector<menu_item_state> items() const;
    HMENU handle() const { return menu_; }

private:
    Driver& driver_;
    HMENU menu_;
};

// A window's menu bar as a user meets it. Top items are named by their text
// ("&" ignored). Each action pumps.
class MenuBar {
public:
    MenuBar(Driver& driver, HWND window) : driver_(driver), window_(window) {}
    // Clicks the top item and, in the popup it opens, the item of the rest
    // of the path ("Playback/Stop", "File/Recent/One"). A missing or grayed
    // item fails the test and the popup is dismissed.
    void choose(std::string_view path);
    // Clicks the top item and runs the script on the popup it opens; the
    // script must close it (Menu::choose or Menu::dismiss).
    void open(std::string_view top, std::function<void(Menu&)> script);
    // The top items.
    std::vector<menu_item_state> items() const;

private:
    Driver& driver_;
    HWND window_;
};

// Owner thread: the thread that makes it. Gives the thread a loop when it has
// none, and a fresh window state (headless backend, a clock standing at
// start_ms); throws std::logic_error when the thread already has windows.
// The process's fonts are limited to DejaVu (fontconfig), so that text
// measures the same on every machine.
// Ending the driver forgets the windows left without messages.
class Driver {
public:
    // keep_pixels false: the backend of a program without a display.
    explicit Driver(uint64_t start_ms = 1'000'000, bool keep_pixels = true);
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // Takes and dispatches (after TranslateMessage) until nothing is posted,
    // queued, invalid or due. A window that leaves its update region as it
    // is gets one WM_PAINT per pump. Stops at WM_QUIT (see quit_code).
    // Exceptions from procedures pass to the caller.
    void pump();
    // Moves the clock by ms, stopping at every time a timer falls due on the
    // way to pump there, and pumps at the end.
    void advance(uint64_t ms);

    // Device input: queued, delivered by the next pump.
    void key_down(UINT vk);
    void key_up(UINT vk);
    void chr(std::string_view text);
    // Moves the pointer to (x, y) in the window's client coordinates (screen
    // coordinates for a null window).
    void mouse_move(HWND hwnd, int x, int y);
    void mouse_down(button b = button::left);
    void mouse_up(button b = button::left);
    // Turns the wheel by notches (positive away from the user).
    void wheel(int notches);
    // Turns the horizontal wheel by notches (positive to the right).
    void hwheel(int notches);
    // Another program's window becomes the active one, as when the user
    // clicks it: the program's active window loses the activation and its
    // focus window the focus (input_deactivate), then the driver pumps.
    void activate_other_program();
    // What a wheel notch scrolls (SPI_GETWHEELSCROLLLINES, ...CHARS) from now
    // on; the driver's end restores 3 and 3.
    void set_wheel_scroll(UINT lines, UINT chars);

    // Writes what the window shows (null: the visible top-level windows
    // composed at their screen positions, the topmost last, in the smallest
    // rectangle holding them) as <name>.png in the tests' output folder under
    // the build tree, prints the path and returns it. The name defaults to the
    // running test's "Suite.Test". Throws std::runtime_error when there is
    // nothing to show or the file cannot be written.
    std::string snapshot(HWND window = nullptr, std::string name = {});

    // Dialogs as a user meets them. The actions and reads address the
    // controls of the current dialog (the last opened by window(), or the
    // modal dialog while its script runs) by id, nested control-parent
    // dialogs included. Acting on a missing, hidden or disabled control
    // fails the test and does nothing. Each action pumps.
    HWND window(const window_spec& spec);
    void use(HWND dialog) { current_ = dialog; }
    HWND current() const { return current_; }
    // Mouse down and up at the control's centre.
    void click(int id);
    // Focus by click, then per character key down, character, key up
    // (characters without a key of their own come as the character only).
    void type(int id, std::string_view text);
    // A key with modifiers: "Ctrl+A", "Shift+Tab", "Alt+Y", "Enter", "Y".
    void key(std::string_view keys);
    // Opens a combo box's list with a click and clicks the item.
    void select(int id, std::string_view text);
    // The items of a combo box; the items of a tree view depth first, each
    // indented two spaces a level; the rows of a list view, their cells in
    // column order joined with " | ".
    std::vector<std::string> rows(int id);
    // The cells of a list view's rows by sub-item.
    std::vector<std::vector<std::string>> cells(int id);
    Tree tree(int id) { return Tree(*this, id); }
    List list(int id) { return List(*this, id); }
    // Clicks a check box until it shows the state.
    void check(int id, bool on);
    std::string text(int id);
    // A date picker's day, as a person sets it: focus, then the day, month
    // and year typed field by field (the check box ticked first with Space
    // when it is clear); clear_date clears the check box. date reads the
    // day back as {year, month, day}, none while the check box is clear.
    void set_date(int id, int year, int month, int day);
    void clear_date(int id);
    std::optional<std::array<int, 3>> date(int id);
    bool checked(int id);
    bool enabled(int id);
    bool visible(int id);
    // The id of the focus control of the current dialog; 0 when the focus
    // is elsewhere.
    int focus();
    std::string title();
    HWND item(int id);
    // Fails the test for each control of the current dialog that reaches
    // outside it, and for each pair of visible siblings that overlap, other
    // than group boxes, tab controls and pages (nested dialogs). A size grip
    // clipped by its siblings may lie under the controls above it.
    void lint_layout();
    // What lint_layout would report.
    std::vector<std::string> layout_faults();
    // Scripts the next modal dialog with the template id: the script runs
    // once the dialog waits for input, with the dialog current. A modal
    // dialog without a script fails the test (its title and text shown) and
    // is cancelled (a dialog that runs modal on a program's own loop gets
    // WM_COMMAND IDCANCEL while it is still shown); so is one its script
    // leaves open. A script never used fails the test when the driver ends.
    void expect_modal(int template_id, std::function<void(Driver&)> script);

    // The program's own handling of each message the driver takes, before
    // the driver's dialog handling (a main loop's message filters and
    // modeless dialogs, say): true when it took the message, which is then
    // neither translated nor dispatched by the driver. Null removes it.
    void set_pretranslate(std::function<bool(MSG&)> fn) { pretranslate_ = std::move(fn); }

    // Scripts the next popup menu: the script runs once the menu shows and
    // waits. A menu without a script fails the test (its items shown) and is
    // dismissed; so is one its script leaves open.
    void expect_menu(std::function<void(Menu&)> script);
    MenuBar menu_bar(HWND window) { return MenuBar(*this, window); }
    // The text of the tooltip shown now; empty when none is.
    std::string tooltip();
    // The text of a part of a status bar control.
    std::string status_text(int id, int part);
    // A right click at the centre of the control (WM_CONTEXTMENU follows).
    void context_menu(int id);

    // The clipboard as another program reads it: formats in the order set.
    std::vector<clipboard_format> clipboard();
    // Replaces what the clipboard holds as another program does; fails the
    // test when a window holds it open.
    void set_clipboard(const std::vector<clipboard_format>& contents);

    // Presses the left button at a point of one window, moves past the drag
    // threshold and on in steps to a point of another (client coordinates)
    // and releases there, so that a drag the first window starts runs its
    // loop on this input. A drag left waiting for input fails the test and
    // is ended with Escape.
    void drag(HWND from, POINT from_point, HWND to, POINT to_point);
    // Drops data on the window at a client point as another program does
    // (enter, over, drop); the effect performed.
    DWORD drop_from_outside(HWND window, POINT point, IDataObject* data, DWORD effects);

    // What an accessibility client reads of the window: its client object,
    // children and theirs (acc::describe prints it).
    acc::node accessible_tree(HWND window);
    // The events logged since the last call, oldest first.
    std::vector<acc::win_event> win_events();

    manual_clock& clock() { return *clock_; }
    headless_backend& backend() { return *backend_; }
    // The exit code of the WM_QUIT a pump took, if any.
    std::optional<int> quit_code() const { return quit_; }

private:
    std::unique_ptr<platform::message_loop> own_loop_;
    manual_clock* clock_;
    headless_backend* backend_;
    std::optional<int> quit_;
    HWND current_ = nullptr;
    std::deque<std::pair<int, std::function<void(Driver&)>>> scripts_;
    std::function<bool(MSG&)> pretranslate_;
    std::deque<std::function<void(Menu&)>> menu_scripts_;

    void run_menu(HMENU menu);

    void run_modal(HWND dialog, int template_id);
    HWND usable(int id, const char* action);
    // The rows of a tree or list view; false for other controls.
    static bool view_rows(HWND control, std::vector<std::string>& out);
    friend class Tree;
    friend class List;
};

} // namespace ui::test
