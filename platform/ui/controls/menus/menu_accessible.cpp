// The menus' accessible objects, read afresh from the menu model at every
// call: a menu rebuilt by its owner reads as it is now.
#include "platform/ui/controls/menus/menu_accessible.h"

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/menus/menu_bar.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"

namespace ui {

namespace {

class menu_object : public ref_counted<menu_object, IAccessible> {
public:
    // root: a popup read as a whole, or null for the owner's bar, found
    // afresh at every call (the owner may build a new bar before each
    // opening); path: the positions of the items whose submenus lead from
    // the root to this menu.
    menu_object(HWND owner, HMENU root, std::vector<int> path)
        : owner_(owner), root_(root), path_(std::move(path)), bar_(!root && path_.empty()) {}

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_INVALIDARG;
        if (iid == IID_IUnknown || iid == IID_IAccessible) {
            AddRef();
            *out = static_cast<IAccessible*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT get_accParent(IAccessible** parent) override {
        if (!parent) return E_INVALIDARG;
        *parent = nullptr;
        return S_FALSE;
    }
    HRESULT get_accChildCount(LONG* count) override {
        if (!count) return E_INVALIDARG;
        if (!IsWindow(owner_)) return E_FAIL;
        *count = static_cast<LONG>(items().size());
        return S_OK;
    }
    HRESULT get_accChild(VARIANT child, IAccessible** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        LONG id;
        if (HRESULT hr = check(child, id); hr != S_OK) return hr;
        if (id == CHILDID_SELF) {
            AddRef();
            *out = this;
            return S_OK;
        }
        const detail::menu_item_view i = item(id);
        if (!i.submenu) return S_FALSE;
        std::vector<int> path = path_;
        path.push_back(static_cast<int>(id - 1));
        *out = new menu_object(owner_, root_, std::move(path));
        return S_OK;
    }
    HRESULT get_accName(VARIANT child, std::string* name) override {
        if (!name) return E_INVALIDARG;
        name->clear();
        LONG id;
        if (HRESULT hr = check(child, id); hr != S_OK) return hr;
        if (id == CHILDID_SELF) {
            if (path_.empty()) return S_FALSE;
            *name = detail::menu_text_without_prefix(own_item().text);
        } else {
            *name = detail::menu_text_without_prefix(item(id).text);
        }
        return S_OK;
    }
    HRESULT get_accValue(VARIANT, std::string* value) override { return none(value); }
    HRESULT get_accDescription(VARIANT, std::string* d) override { return none(d); }
    HRESULT get_accHelp(VARIANT, std::string* h) override { return none(h); }
    HRESULT get_accHelpTopic(std::string* file, VARIANT, LONG* topic) override {
        if (!topic) return E_INVALIDARG;
        return none(file);
    }
    HRESULT get_accRole(VARIANT child, VARIANT* role) override {
        if (!role) return E_INVALIDARG;
        LONG id;
        if (HRESULT hr = check(child, id); hr != S_OK) return hr;
        LONG r = bar_ ? ROLE_SYSTEM_MENUBAR : ROLE_SYSTEM_MENUPOPUP;
        if (id != CHILDID_SELF) r = item(id).separator ? ROLE_SYSTEM_SEPARATOR : ROLE_SYSTEM_MENUITEM;
        *role = child_variant(r);
        return S_OK;
    }
    HRESULT get_accState(VARIANT child, VARIANT* state) override {
        if (!state) return E_INVALIDARG;
        LONG id;
        if (HRESULT hr = check(child, id); hr != S_OK) return hr;
        DWORD s = 0;
        if (id == CHILDID_SELF) {
            if (!path_.empty()) s = item_state(own_item());
        } else {
            s = item_state(item(id));
        }
        *state = child_variant(static_cast<LONG>(s));
        return S_OK;
    }
    HRESULT get_accKeyboardShortcut(VARIANT child, std::string* shortcut) override {
        if (!shortcut) return E_INVALIDARG;
        shortcut->clear();
        LONG id;
        if (HRESULT hr = check(child, id); hr != S_OK) return hr;
        if (id == CHILDID_SELF && path_.empty()) return S_FALSE;
        const detail::menu_item_view i = id == CHILDID_SELF ? own_item() : item(id);
        const bool on_bar = id == CHILDID_SELF ? !root_ && path_.size() == 1 : bar_;
        if (const char key = detail::menu_access_key(i.text))
            *shortcut = std::string(on_bar ? "Alt+" : "") + static_cast<char>(std::toupper(key));
        if (!i.shortcut.empty()) *shortcut += (shortcut->empty() ? "" : ", ") + i.shortcut;
        return shortcut->empty() ? S_FALSE : S_OK;
    }
    HRESULT get_accFocus(VARIANT* focus) override {
        if (!focus) return E_INVALIDARG;
        *focus = VARIANT{};
        return S_FALSE;
    }
    HRESULT get_accSelection(VARIANT* selection) override {
        if (!selection) return E_INVALIDARG;
        *selection = VARIANT{};
        return S_FALSE;
    }
    HRESULT get_accDefaultAction(VARIANT child, std::string* action) override {
        if (!action) return E_INVALIDARG;
        action->clear();
        LONG id;
        if (HRESULT hr = check(child, id); hr != S_OK) return hr;
        if (id == CHILDID_SELF) {
            if (!opens_from_bar()) return S_FALSE;
            *action = "Open";
            return S_OK;
        }
        const detail::menu_item_view i = item(id);
        if (i.separator || i.submenu) return S_FALSE;
        *action = "Execute";
        return S_OK;
    }
    HRESULT accDoDefaultAction(VARIANT child) override {
        LONG id;
        if (HRESULT hr = check(child, id); hr != S_OK) return hr;
        if (id == CHILDID_SELF) {
            if (!opens_from_bar()) return DISP_E_MEMBERNOTFOUND;
            return menu_bar_open(owner_, path_.front()) ? S_OK : DISP_E_MEMBERNOTFOUND;
        }
        const detail::menu_item_view i = item(id);
        if (i.separator || i.submenu) return DISP_E_MEMBERNOTFOUND;
        const int index = static_cast<int>(id - 1);
        if (detail::choose_shown_item(menu(), index)) return S_OK;
        // A closed menu: its owner brings it up to date first, as it
        // would before showing it.
        prepare();
        const std::vector<detail::menu_item_view> now = items();
        if (static_cast<size_t>(index) >= now.size() || now[static_cast<size_t>(index)].id != i.id ||
            (now[static_cast<size_t>(index)].state & MFS_GRAYED))
            return DISP_E_MEMBERNOTFOUND;
        PostMessage(owner_, WM_COMMAND, static_cast<WPARAM>(i.id & 0xFFFF), 0);
        return S_OK;
    }
    HRESULT accSelect(LONG, VARIANT) override { return DISP_E_MEMBERNOTFOUND; }
    HRESULT accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) override {
        if (!left || !top || !width || !height) return E_INVALIDARG;
        LONG id;
        if (HRESULT hr = check(child, id); hr != S_OK) return hr;
        RECT r{};
        // A submenu is where its item is in the menu above, open or not: a
        // reader points there to open it.
        const bool from_bar = bar_ || (id == CHILDID_SELF && !root_ && path_.size() == 1);
        const size_t depth = id == CHILDID_SELF && !path_.empty() ? path_.size() - 1 : path_.size();
        const LONG place = id == CHILDID_SELF && !path_.empty() ? path_.back() + 1 : id;
        if (from_bar) {
            MENUBARINFO info;
            if (!GetMenuBarInfo(owner_, OBJID_MENU, place, &info)) return S_FALSE;
            r = info.rcBar;
        } else {
            HWND shown = nullptr;
            const HMENU holder = resolve(depth);
            for (const auto& [m, w] : detail::open_menus())
                if (m == holder) shown = w;
            if (!shown) return S_FALSE;
            if (place == CHILDID_SELF) {
                GetWindowRect(shown, &r);
            } else {
                r = detail::menu_item_rect(shown, static_cast<int>(place - 1));
                POINT a{r.left, r.top}, b{r.right, r.bottom};
                ClientToScreen(shown, &a);
                ClientToScreen(shown, &b);
                r = RECT{a.x, a.y, b.x, b.y};
            }
        }
        *left = r.left;
        *top = r.top;
        *width = r.right - r.left;
        *height = r.bottom - r.top;
        return S_OK;
    }
    HRESULT accNavigate(LONG, VARIANT, VARIANT* end) override {
        if (!end) return E_INVALIDARG;
        *end = VARIANT{};
        return S_FALSE;
    }
    HRESULT accHitTest(LONG, LONG, VARIANT* child) override {
        if (!child) return E_INVALIDARG;
        *child = VARIANT{};
        return S_FALSE;
    }
    HRESULT put_accName(VARIANT, const std::string&) override { return DISP_E_MEMBERNOTFOUND; }
    HRESULT put_accValue(VARIANT, const std::string&) override { return DISP_E_MEMBERNOTFOUND; }

private:
    // The menu now: the root, then down the path; null when the path no
    // longer leads anywhere.
    HMENU resolve(size_t depth) const {
        HMENU m = root_ ? root_ : GetMenu(owner_);
        for (size_t k = 0; m && k < depth; ++k) {
            const std::vector<detail::menu_item_view> all = detail::menu_items(m);
            const auto at = static_cast<size_t>(path_[k]);
            m = at < all.size() ? all[at].submenu : nullptr;
        }
        return m;
    }
    HMENU menu() const { return resolve(path_.size()); }
    bool shown() const {
        const HMENU self = menu();
        for (const auto& [m, w] : detail::open_menus())
            if (m == self) return true;
        return false;
    }
    // What the owner does before a menu shows: the bar's owner builds its
    // menus afresh on WM_INITMENU, and each popup hears WM_INITMENUPOPUP.
    void prepare() const {
        if (HMENU top = root_ ? nullptr : GetMenu(owner_))
            SendMessage(owner_, WM_INITMENU, reinterpret_cast<WPARAM>(top), 0);
        if (HMENU self = menu(); self && !bar_)
            SendMessage(owner_, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(self),
                        static_cast<LPARAM>(path_.empty() ? 0 : path_.back()));
    }
    // A closed menu of the bar that its owner fills only when it opens is
    // filled for the reader the same way.
    std::vector<detail::menu_item_view> items() const {
        std::vector<detail::menu_item_view> all = detail::menu_items(menu());
        if (all.empty() && !root_ && !bar_ && !shown()) {
            prepare();
            all = detail::menu_items(menu());
        }
        return all;
    }
    detail::menu_item_view item(LONG id) const {
        const std::vector<detail::menu_item_view> all = items();
        return id >= 1 && static_cast<size_t>(id) <= all.size() ? all[static_cast<size_t>(id - 1)]
                                                                 : detail::menu_item_view{};
    }
    detail::menu_item_view own_item() const {
        if (path_.empty()) return {};
        const std::vector<detail::menu_item_view> all = detail::menu_items(resolve(path_.size() - 1));
        const auto at = static_cast<size_t>(path_.back());
        return at < all.size() ? all[at] : detail::menu_item_view{};
    }
    static DWORD item_state(const detail::menu_item_view& i) {
        DWORD s = STATE_SYSTEM_FOCUSABLE;
        if (i.state & MFS_GRAYED) s |= STATE_SYSTEM_UNAVAILABLE;
        if (i.state & MFS_CHECKED) s |= STATE_SYSTEM_CHECKED;
        if (i.state & MFS_DEFAULT) s |= STATE_SYSTEM_DEFAULT;
        return s;
    }
    // A top item of the owner's bar, whose popup the bar opens.
    bool opens_from_bar() const { return !root_ && path_.size() == 1 && !(own_item().state & MFS_GRAYED); }

    // S_OK with the id; E_FAIL once the owner is gone.
    HRESULT check(const VARIANT& v, LONG& id) const {
        if (!IsWindow(owner_)) return E_FAIL;
        if (v.vt == VT_EMPTY) {
            id = CHILDID_SELF;
            return S_OK;
        }
        if (v.vt != VT_I4 || v.lVal < 0 || static_cast<size_t>(v.lVal) > items().size()) return E_INVALIDARG;
        id = v.lVal;
        return S_OK;
    }
    static HRESULT none(std::string* out) {
        if (!out) return E_INVALIDARG;
        out->clear();
        return S_FALSE;
    }

    HWND owner_;
    HMENU root_;
    std::vector<int> path_;
    bool bar_;
};

} // namespace

HRESULT menu_accessible_object(HWND owner, HMENU menu, bool bar, IAccessible** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!IsWindow(owner) || !menu) return E_FAIL;
    if (bar && menu != GetMenu(owner)) return E_FAIL;
    *out = new menu_object(owner, bar ? nullptr : menu, {});
    return S_OK;
}

} // namespace ui
