// The driver's popup menus: scripted as modal dialogs are, chosen with the
// mouse as a user chooses.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/menus/menu_bar.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"

namespace ui::test {

namespace {

// Only the stored item text goes through this; the text a test gives is compared as it is, so it
// must come without the prefix.
std::string without_prefix(const std::string& text) {
    return detail::menu_text_without_prefix(text);
}

// The indices from the menu down to the item with the text.
bool path_to(HMENU menu, std::string_view text, std::vector<int>& path) {
    // Items of this level are all tried before a submenu is entered, so a text found both here and
    // deeper gives the item here. An item that opens a submenu can itself be the match.
    const auto items = detail::menu_items(menu);
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].separator && without_prefix(items[i].text) == text) {
            path.push_back(static_cast<int>(i));
            return true;
        }
    }
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].submenu) continue;
        // The index goes on before the descent and comes off again when the branch has no match,
        // so a failed search leaves path as it was.
        path.push_back(static_cast<int>(i));
        if (path_to(items[i].submenu, text, path)) return true;
        path.pop_back();
    }
    return false;
}

HWND window_of(HMENU menu) {
    for (const auto& [m, w] : detail::open_menus()) {
        if (m == menu) return w;
    }
    return nullptr;
}

std::string describe(HMENU menu) {
    std::string out;
    for (const auto& i : detail::menu_items(menu)) {
        if (!out.empty()) out += " | ";
        out += i.separator ? std::string("-") : i.text;
    }
    return out;
}

} // namespace

void Menu::choose(std::string_view text) {
    std::vector<int> path;
    if (!path_to(menu_, text, path)) {
        ADD_FAILURE() << "menu: no item \"" << text << "\" in " << describe(menu_);
        return;
    }
    HMENU at = menu_;
    // For a path {2, 0} the first round rests the mouse on item 2 of this menu and pumps, which is
    // what opens the submenu; the second round finds the submenu's window and clicks its item 0.
    for (size_t step = 0; step < path.size(); ++step) {
        const auto items = detail::menu_items(at);
        const auto& item = items[static_cast<size_t>(path[step])];
        HWND window = window_of(at);
        if (!window) {
            ADD_FAILURE() << "menu: the menu holding \"" << item.text << "\" is not open";
            return;
        }
        const bool last = step + 1 == path.size();
        // A grayed target fails here instead of being clicked, and the menu stays open for the
        // caller to dismiss.
        if (last && (item.state & MFS_GRAYED)) {
            ADD_FAILURE() << "menu: item \"" << item.text << "\" is grayed";
            return;
        }
        const RECT r = detail::menu_item_rect(window, path[step]);
        driver_.mouse_move(window, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        if (last) {
            driver_.mouse_down();
            driver_.mouse_up();
        }
        driver_.pump();
        at = item.submenu;
    }
}

void Menu::dismiss() {
    // The limit of eight keys ends the loop when a menu does not close; with nothing open no key
    // is sent at all.
    for (int i = 0; i < 8 && !detail::open_menus().empty(); ++i)
        driver_.key("Escape");
}

std::vector<menu_item_state> Menu::items() const {
    std::vector<menu_item_state> out;
    for (const auto& i : detail::menu_items(menu_)) {
        out.push_back(menu_item_state{i.text, i.separator, (i.state & MFS_GRAYED) != 0,
                                      (i.state & MFS_CHECKED) != 0, i.submenu != nullptr});
    }
    return out;
}

void MenuBar::open(std::string_view top, std::function<void(Menu&)> script) {
    HMENU bar = GetMenu(window_);
    if (!bar) {
        ADD_FAILURE() << "menu bar: the window has none";
        return;
    }
    const auto items = detail::menu_items(bar);
    int index = -1;
    for (size_t i = 0; i < items.size(); ++i) {
        if (without_prefix(items[i].text) == top) index = static_cast<int>(i);
    }
    if (index < 0) {
        ADD_FAILURE() << "menu bar: no top item \"" << top << "\" in " << describe(bar);
        return;
    }
    // Queued before the click, because run_menu takes its script from the queue when the popup
    // comes up and fails the test if none waits.
    driver_.expect_menu(std::move(script));
    const RECT r = detail::menu_bar_item_rect(window_, index);
    driver_.mouse_move(window_, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    driver_.mouse_down();
    driver_.mouse_up();
    driver_.pump();
    // A popup closed with Escape returns the keyboard to the bar; the script
    // meant to close the menu.
    menu_bar_leave(window_);
}

void MenuBar::choose(std::string_view path) {
    // For "File/Export/PNG" the top item is "File" and rest is "PNG"; the parts between are not
    // compared.
    const size_t slash = path.find('/');
    if (slash == std::string_view::npos) {
        ADD_FAILURE() << "menu bar: \"" << path << "\" names no item below a top item";
        return;
    }
    // Menu::choose finds an item at any depth and opens the submenus on the way.
    const std::string rest(path.substr(path.rfind('/') + 1));
    open(path.substr(0, slash), [rest](Menu& m) {
        m.choose(rest);
        // Needed when choose fails with the menu still up; after a choice that closed it, this
        // does nothing.
        m.dismiss();
    });
}

std::vector<menu_item_state> MenuBar::items() const {
    return Menu(driver_, GetMenu(window_)).items();
}

// Scripts are used up in the order given, one for each popup.
void Driver::expect_menu(std::function<void(Menu&)> script) {
    menu_scripts_.push_back(std::move(script));
}

void Driver::context_menu(int id) {
    HWND c = usable(id, "context menu");
    if (!c) return;
    RECT rc;
    GetClientRect(c, &rc);
    mouse_move(c, rc.right / 2, rc.bottom / 2);
    mouse_down(button::right);
    mouse_up(button::right);
    pump();
}

void Driver::run_menu(HMENU menu) {
    Menu m(*this, menu);
    pump();
    if (menu_scripts_.empty()) {
        ADD_FAILURE() << "unexpected popup menu: " << describe(menu);
        m.dismiss();
        return;
    }
    // Taken off the queue before it runs, so that a popup opened from inside the script gets the
    // next script and not this one again.
    auto script = std::move(menu_scripts_.front());
    menu_scripts_.pop_front();
    script(m);
    if (!detail::open_menus().empty()) {
        ADD_FAILURE() << "the script left the popup menu open: " << describe(menu);
        m.dismiss();
    }
}

} // namespace ui::test
