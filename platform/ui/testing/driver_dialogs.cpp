// The driver's dialog actions and reads: what a user does with the mouse and
// the keyboard, and what they see.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/ui/controls/common/date_time_picker.h"
#include "platform/ui/controls/common/status_bar.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"

#include "platform/ui/controls/common/date_time_picker.h"

namespace ui::test {

namespace {

// Direct children are all tried before any nested level, so a control of the dialog itself wins
// over one with the same id on a nested page. A child already being destroyed never matches.
HWND find_item(HWND parent, int id) {
    detail::window* w = detail::live(parent);
    if (!w) return nullptr;
    for (detail::window* c : w->children) {
        if (c->id == id && !c->destroying) return c->hwnd;
    }
    for (detail::window* c : w->children) {
        if (HWND found = find_item(c->hwnd, id)) return found;
    }
    return nullptr;
}

// The texts of a dialog's controls, for a failure message.
std::string describe(HWND dialog) {
    // Only direct children are listed and empty texts are left out: a dialog "Save" with an OK
    // button gives "Save" in quotes, then | OK.
    std::string out = "\"" + get_window_text(dialog) + "\"";
    if (detail::window* w = detail::live(dialog)) {
        for (detail::window* c : w->children) {
            const std::string t = get_window_text(c->hwnd);
            if (!t.empty()) out += " | " + t;
        }
    }
    return out;
}

struct key_name {
    const char* name;
    UINT vk;
};

// Names match exactly, case included. A key that Driver::key should know by name has to be added
// here; single letters, digits and the space character are handled in vk_of. Function key codes
// run on from VK_F1, so VK_F1 + 5 is F6.
constexpr key_name key_names[] = {
    {"Tab", VK_TAB},       {"Enter", VK_RETURN},   {"Escape", VK_ESCAPE}, {"Space", VK_SPACE},
    {"Left", VK_LEFT},     {"Right", VK_RIGHT},    {"Up", VK_UP},         {"Down", VK_DOWN},
    {"Delete", VK_DELETE}, {"Backspace", VK_BACK}, {"F10", VK_F10},       {"PageUp", VK_PRIOR},
    {"PageDown", VK_NEXT}, {"Home", VK_HOME},      {"End", VK_END},       {"Apps", VK_APPS},
    {"Add", VK_ADD},       {"F1", VK_F1},          {"F2", VK_F2},        {"F6", VK_F1 + 5},
};

// The virtual-key codes of letters and digits equal their upper-case ASCII codes, so "y" and "Y"
// both give 0x59. The case is lost here, and a caller that cares must add Shift itself. 0 means no
// such key.
UINT vk_of(std::string_view name) {
    if (name.size() == 1) {
        const char c = name[0];
        if (c >= 'a' && c <= 'z') return static_cast<UINT>(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<UINT>(c);
        if (c == ' ') return VK_SPACE;
    }
    for (const key_name& k : key_names) {
        if (name == k.name) return k.vk;
    }
    return 0;
}

} // namespace

HWND Driver::window(const window_spec& spec) {
    HWND dialog = CreateDialogParam(spec.module, spec.dialog, spec.owner, spec.proc, spec.param);
    if (!dialog) {
        ADD_FAILURE() << "dialog " << spec.dialog << " could not be made";
        return nullptr;
    }
    ShowWindow(dialog, SW_SHOWNORMAL);
    // The dialog's creation, WM_INITDIALOG included, ran with the former dialog still current, and
    // a failed creation leaves that one in place.
    current_ = dialog;
    pump();
    return dialog;
}

HWND Driver::item(int id) {
    return find_item(current_, id);
}

// ADD_FAILURE records the failure but does not leave the function, so each caller must return by
// itself when it gets null. The order of the checks decides which single reason is reported.
HWND Driver::usable(int id, const char* action) {
    HWND c = item(id);
    if (!c) {
        ADD_FAILURE() << action << ": no control " << id << " in " << describe(current_);
        return nullptr;
    }
    // IsWindowVisible also looks at the parents, so a control on a hidden page counts as hidden
    // even when its own style says visible.
    if (!IsWindowVisible(c)) {
        ADD_FAILURE() << action << ": control " << id << " is hidden";
        return nullptr;
    }
    if (!IsWindowEnabled(c)) {
        ADD_FAILURE() << action << ": control " << id << " is disabled";
        return nullptr;
    }
    return c;
}

void Driver::click(int id) {
    HWND c = usable(id, "click");
    if (!c) return;
    RECT rc;
    GetClientRect(c, &rc);
    // A client rectangle starts at 0,0, so half of right and bottom is the centre: a 100 by 20
    // button is hit at (50, 10).
    mouse_move(c, rc.right / 2, rc.bottom / 2);
    mouse_down();
    mouse_up();
    pump();
}

void Driver::type(int id, std::string_view text) {
    click(id);
    // The click ran the program's handlers, which may have hidden, disabled or removed the
    // control. Without this second check the keys would go to whatever has the focus.
    if (!usable(id, "type")) return;
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The first byte of a UTF-8 character tells its length: 0x41 gives 1, 0xC3 gives 2, 0xE2
        // gives 3 and 0xF0 gives 4. The pieces must stay whole, since chr gets one character at a
        // time. If the text ends inside a character, substr takes what is left and the loop ends.
        const size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::string_view one = text.substr(i, len);
        i += len;
        const char c = one[0];
        const bool upper = c >= 'A' && c <= 'Z';
        const UINT vk = len == 1 ? vk_of(one) : 0;
        if (vk && (upper || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ')) {
            // The character comes from the key state when the key is translated, so Shift must go
            // down before the letter and up after it. Punctuation has no entry in vk_of and takes
            // the chr branch.
            if (upper) key_down(VK_SHIFT);
            key_down(vk);
            key_up(vk);
            if (upper) key_up(VK_SHIFT);
        } else {
            chr(one);
        }
        // Pumping per character lets the control and its notifications finish with one character
        // before the next arrives.
        pump();
    }
}

void Driver::key(std::string_view keys) {
    std::vector<UINT> held;
    UINT main = 0;
    while (!keys.empty()) {
        // The search starts at 1 so that a part is never empty and a leading '+' is not taken for
        // a separator. "Ctrl+Shift+Tab" splits into Ctrl, Shift and Tab: two held keys, with
        // VK_TAB as the main one.
        const size_t plus = keys.find('+', 1);
        const std::string_view part = keys.substr(0, plus);
        keys = plus == std::string_view::npos ? std::string_view{} : keys.substr(plus + 1);
        if (part == "Ctrl")
            held.push_back(VK_CONTROL);
        else if (part == "Shift")
            held.push_back(VK_SHIFT);
        else if (part == "Alt")
            held.push_back(VK_MENU);
        else
            main = vk_of(part);
    }
    if (!main) {
        ADD_FAILURE() << "key: no key in the combination";
        return;
    }
    for (UINT vk : held)
        key_down(vk);
    key_down(main);
    key_up(main);
    // Modifiers come up in the reverse of the order they went down, as nested key presses do. The
    // whole combination is queued before the one pump below.
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        key_up(*it);
    pump();
}

void Driver::select(int id, std::string_view text) {
    HWND combo = usable(id, "select");
    if (!combo) return;
    const std::vector<std::string> items = rows(id);
    // The text must match a whole item, case included; of equal items the first is taken.
    const auto it = std::find(items.begin(), items.end(), text);
    if (it == items.end()) {
        ADD_FAILURE() << "select: control " << id << " has no item \"" << text << "\"";
        return;
    }
    COMBOBOXINFO info;
    SendMessage(combo, CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(&info));
    if (info.hwndItem) {
        // An editable field takes clicks as an edit: the list opens from the button.
        mouse_move(combo, (info.rcButton.left + info.rcButton.right) / 2,
                   (info.rcButton.top + info.rcButton.bottom) / 2);
        mouse_down();
        mouse_up();
        pump();
    } else {
        click(id);
    }
    // The first answer dates from before the click, so the list is asked for again once the pump
    // has let it open.
    SendMessage(combo, CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(&info));
    if (!info.hwndList || !IsWindowVisible(info.hwndList)) {
        ADD_FAILURE() << "select: the list of control " << id << " did not open";
        return;
    }
    RECT list;
    GetClientRect(info.hwndList, &list);
    // The row height is worked out from the list's height. With 5 items and a client height of 82,
    // a row is 80 / 5 = 16, and item 2 is clicked at y = 1 + 32 + 8 = 41. The divisor stops at 30
    // however many items there are.
    const int row_height = (list.bottom - 2) / std::clamp(static_cast<int>(items.size()), 1, 30);
    const int index = static_cast<int>(it - items.begin());
    mouse_move(info.hwndList, list.right / 2, 1 + index * row_height + row_height / 2);
    mouse_down();
    mouse_up();
    pump();
}

std::vector<std::string> Driver::rows(int id) {
    // view_rows answers for tree and list views; other controls fall through to the combo box
    // messages below.
    if (std::vector<std::string> views; view_rows(item(id), views)) return views;
    std::vector<std::string> out;
    HWND combo = item(id);
    const LRESULT count = SendMessage(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        // CB_GETLBTEXTLEN answers CB_ERR, which is negative, on failure. Cast to size_t unchecked
        // it would ask for a huge string, so it is raised to 0.
        std::string text(static_cast<size_t>(std::max<LRESULT>(0, SendMessage(combo, CB_GETLBTEXTLEN, i, 0))),
                         '\0');
        std::vector<char> buffer(text.size() + 1);
        SendMessage(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buffer.data()));
        out.emplace_back(buffer.data());
    }
    return out;
}

void Driver::check(int id, bool on) {
    // No click is made when the state is already right. A three-state box can need two clicks from
    // checked to unchecked, since it passes through the indeterminate state, which checked()
    // reports as false; the limit ends the loop for a box that never changes.
    for (int tries = 0; tries < 3 && checked(id) != on; ++tries) {
        if (!usable(id, "check")) return;
        click(id);
    }
    if (checked(id) != on) ADD_FAILURE() << "check: control " << id << " does not take the state";
}

std::string Driver::tooltip() {
    // Tooltips are top-level windows of their own, so the search covers the thread's windows and
    // not the current dialog's children. Class names ignore case, hence the lower-casing.
    for (const auto& w : detail::state().windows) {
        if (!w->gone && detail::ascii_lower(w->cls->name) == "tooltips_class32" && IsWindowVisible(w->hwnd))
            return get_window_text(w->hwnd);
    }
    return {};
}

std::string Driver::status_text(int id, int part) {
    HWND bar = item(id);
    // The low word holds the length and the high word the drawing style: 0x01000005 is a text of 5
    // characters.
    const LRESULT length = SendMessage(bar, SB_GETTEXTLENGTH, static_cast<WPARAM>(part), 0) & 0xFFFF;
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    SendMessage(bar, SB_GETTEXT, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(buffer.data()));
    return buffer.data();
}

std::string Driver::text(int id) {
    return get_window_text(item(id));
}

std::optional<std::array<int, 3>> Driver::date(int id) {
    SYSTEMTIME day;
    // The picker answers GDT_NONE while its check box is clear; day is read only after GDT_VALID.
    if (SendMessage(item(id), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&day)) != GDT_VALID)
        return std::nullopt;
    return std::array<int, 3>{day.wYear, day.wMonth, day.wDay};
}

void Driver::set_date(int id, int year, int month, int day) {
    if (!date(id)) {
        click(id);
        key("Space");
    }
    // A click puts the caret on the day; the first of the month keeps every
    // month and year valid, then the day itself goes in.
    char text[32];
    // For 31 March 2024 this types "01/03/2024" and then "31". Typing 31 first while the picker
    // shows February would name a day that month lacks.
    std::snprintf(text, sizeof text, "01/%02d/%04d", month, year);
    type(id, text);
    std::snprintf(text, sizeof text, "%02d", day);
    // type clicks the control again, which brings the caret back from the year to the day.
    type(id, text);
}

void Driver::clear_date(int id) {
    // Space toggles the check box, so without this return a clear one would be ticked.
    if (!date(id)) return;
    click(id);
    key("Space");
}

bool Driver::checked(int id) {
    return SendMessage(item(id), BM_GETCHECK, 0, 0) == static_cast<LRESULT>(BST_CHECKED);
}

bool Driver::enabled(int id) {
    HWND c = item(id);
    return c && IsWindowEnabled(c);
}

bool Driver::visible(int id) {
    HWND c = item(id);
    return c && IsWindowVisible(c);
}

int Driver::focus() {
    HWND f = GetFocus();
    // The walk starts at the focus window's parent, so the dialog itself having the focus gives 0,
    // while a control on a nested page is still found.
    for (HWND w = GetParent(f); w; w = GetParent(w)) {
        if (w == current_) return GetDlgCtrlID(f);
    }
    return 0;
}

std::string Driver::title() {
    return get_window_text(current_);
}

void Driver::expect_modal(int template_id, std::function<void(Driver&)> script) {
    scripts_.emplace_back(template_id, std::move(script));
}

void Driver::run_modal(HWND dialog, int template_id) {
    const HWND before = current_;
    current_ = dialog;
    bool scripted = false;
    // The first script for this template is taken and others stay queued, so dialogs with
    // different ids may open in any order, while scripts for the same id run in the order they
    // were added.
    for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
        if (it->first != template_id) continue;
        auto script = std::move(it->second);
        // The script leaves the queue before it runs: it may call expect_modal or open another
        // modal dialog, both of which change scripts_ and would invalidate the iterator. The break
        // after the call is needed for the same reason.
        scripts_.erase(it);
        scripted = true;
        pump();
        script(*this);
        break;
    }
    if (!scripted) ADD_FAILURE() << "unexpected modal dialog " << template_id << ": " << describe(dialog);
    if (detail::modal_running(dialog)) {
        if (scripted) ADD_FAILURE() << "the script left modal dialog " << template_id << " open";
        EndDialog(dialog, IDCANCEL);
    } else if (IsWindow(dialog) && IsWindowVisible(dialog)) {
        // Modal on a loop of its own: it ends by its own commands.
        if (scripted) ADD_FAILURE() << "the script left modal dialog " << template_id << " open";
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
    // Modal dialogs nest: when the script of one opens another, the outer dialog is current again
    // once the inner one is done.
    current_ = before;
}

namespace {

bool may_overlap(HWND c) {
    if (detail::window* w = detail::live(c)) {
        const std::string cls = detail::ascii_lower(w->cls->name);
        if (cls == "systabcontrol32" || cls == "#32770") return true;
        // The button type is a number in the low style bits, not a flag, so it is masked out and
        // compared whole.
        if (cls == "button" && (w->style & BS_TYPEMASK) == BS_GROUPBOX) return true;
    }
    return false;
}

// A size grip kept off the controls above it shares the dialog's corner with
// them: the corner of a button at the usual margin stays drawn over it.
bool clipped_grip(HWND c) {
    if (detail::window* w = detail::live(c)) {
        return detail::ascii_lower(w->cls->name) == "scrollbar" && (w->style & SBS_SIZEGRIP) &&
               (w->style & WS_CLIPSIBLINGS);
    }
    return false;
}

bool overlap(const RECT& a, const RECT& b) {
    // The comparisons are strict because right and bottom lie just outside a rectangle: controls
    // spanning 0 to 50 and 50 to 100 touch but do not overlap.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

void lint(HWND parent, std::vector<std::string>& faults) {
    detail::window* w = detail::live(parent);
    if (!w) return;
    RECT client;
    GetClientRect(parent, &client);
    std::vector<std::pair<HWND, RECT>> shown;
    for (detail::window* c : w->children) {
        // The child's own style is tested, not IsWindowVisible, so a dialog that is itself hidden
        // can still be checked.
        if (!(c->style & WS_VISIBLE)) continue;
        const RECT& r = c->rect;
        if (r.left < client.left || r.top < client.top || r.right > client.right || r.bottom > client.bottom)
            faults.push_back("control " + std::to_string(c->id) + " reaches outside its dialog");
        if (!may_overlap(c->hwnd)) {
            // The controls already shown are above it; those after it still
            // must keep off a grip.
            for (const auto& [other, rect] : shown) {
                // Each control is compared only with those before it, so a pair is reported once.
                // The exemption holds for a grip that comes later in the order, beneath the
                // others.
                if (overlap(r, rect) && !clipped_grip(c->hwnd))
                    faults.push_back("controls " + std::to_string(GetDlgCtrlID(other)) + " and " +
                                     std::to_string(c->id) + " overlap");
            }
            shown.emplace_back(c->hwnd, r);
        }
        // Only children made from a dialog template are entered, so the inner windows of a combo
        // box are not checked. Each level keeps its own list, and controls of a page are not
        // compared with those outside it.
        if (dialog_template_id(c->hwnd)) lint(c->hwnd, faults);
    }
}

} // namespace

std::vector<std::string> Driver::layout_faults() {
    std::vector<std::string> faults;
    lint(current_, faults);
    return faults;
}

void Driver::lint_layout() {
    for (const std::string& f : layout_faults())
        ADD_FAILURE() << "layout of " << describe(current_) << ": " << f;
}

} // namespace ui::test
