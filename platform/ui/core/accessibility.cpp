// The standard accessible object of a window, the hand-over of objects
// through WM_GETOBJECT, names set from outside and the event log.
#include "platform/ui/core/accessibility.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>

#include "platform/system/main_loop.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"

namespace ui {

namespace {

void require_loop() {
    if (!platform::message_loop::current())
        throw std::logic_error("accessibility is used on the thread of a message loop");
}

// Style bit of controls the Tab key stops at.
constexpr DWORD tab_stop_style = 0x00010000;

struct providers {
    std::mutex mutex; // guards by_class
    std::map<std::string, const acc::provider*> by_class;
};

providers& registry() {
    static providers p;
    return p;
}

const acc::provider* provider_of(const detail::window& w) {
    providers& p = registry();
    std::lock_guard lock(p.mutex);
    auto it = p.by_class.find(detail::ascii_lower(w.cls->name));
    return it == p.by_class.end() ? nullptr : it->second;
}

using prop_key = std::tuple<HWND, LONG, LONG>;
struct iid_less {
    bool operator()(const IID& a, const IID& b) const { return std::memcmp(&a, &b, sizeof a) < 0; }
};
using prop_set = std::map<IID, acc::annotation, iid_less>;

void forget_window(HWND hwnd);

thread_local unsigned t_annotation_writes = 0;
bool g_fail_prop_services = false;

std::map<std::pair<HMENU, UINT>, prop_set>& menu_props() {
    thread_local std::map<std::pair<HMENU, UINT>, prop_set> m;
    return m;
}

std::map<prop_key, prop_set>& names_set() {
    thread_local std::map<prop_key, prop_set> m;
    static const bool observed = [] {
        detail::on_window_gone(forget_window);
        return true;
    }();
    (void)observed;
    return m;
}

void forget_window(HWND hwnd) {
    auto& m = names_set();
    std::erase_if(m, [hwnd](const auto& e) { return std::get<0>(e.first) == hwnd; });
}

std::optional<std::string> name_set(HWND hwnd, LONG object_id, LONG child) {
    auto& m = names_set();
    auto it = m.find(prop_key{hwnd, object_id, child});
    if (it == m.end()) return std::nullopt;
    for (const IID& property : {PROPID_ACC_NAME, PROPID_UIA_NAME}) {
        auto p = it->second.find(property);
        if (p != it->second.end() && std::holds_alternative<std::string>(p->second))
            return std::get<std::string>(p->second);
    }
    return std::nullopt;
}

// Past this the oldest events are dropped: nobody may be reading the log.
constexpr std::size_t event_log_limit = 4096;
thread_local std::vector<acc::win_event> event_log;
thread_local acc::event_sink event_sink_of_thread = nullptr;

thread_local std::map<LRESULT, com_ptr<IUnknown>> handed_over;
thread_local LRESULT next_cookie = 1;

class id_enum : public ref_counted<id_enum, IEnumVARIANT> {
public:
    id_enum(std::vector<LONG> ids, std::size_t at) : ids_(std::move(ids)), at_(at) {}
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_INVALIDARG;
        if (iid == IID_IUnknown || iid == IID_IEnumVARIANT) {
            AddRef();
            *out = static_cast<IEnumVARIANT*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT Next(ULONG count, VARIANT* out, ULONG* fetched) override {
        if (!out) return E_INVALIDARG;
        ULONG n = 0;
        while (n < count && at_ < ids_.size())
            out[n++] = child_variant(ids_[at_++]);
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        const std::size_t left = ids_.size() - at_;
        at_ += std::min<std::size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        at_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumVARIANT** out) override {
        if (!out) return E_INVALIDARG;
        *out = new id_enum(ids_, at_);
        return S_OK;
    }

private:
    std::vector<LONG> ids_;
    std::size_t at_;
};

// The standard object: answers from the window itself and its class's
// provider. Child ids: 1..N the provider's items, then the child windows.
class window_object : public ref_counted<window_object, IAccessible> {
public:
    window_object(HWND hwnd, LONG object_id) : hwnd_(hwnd), object_id_(object_id) {}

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
        detail::window* w = window();
        if (!w) return E_FAIL;
        if (!w->parent) return S_FALSE;
        return AccessibleObjectFromWindow(w->parent->hwnd, OBJID_CLIENT, IID_IAccessible,
                                          reinterpret_cast<void**>(parent));
    }

    HRESULT get_accChildCount(LONG* count) override {
        if (!count) return E_INVALIDARG;
        detail::window* w = window();
        if (!w) return E_FAIL;
        *count = item_count(*w) + static_cast<LONG>(child_windows(*w).size());
        return S_OK;
    }

    HRESULT get_accChild(VARIANT child, IAccessible** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        detail::window* w = window();
        if (!w) return E_FAIL;
        LONG id;
        if (HRESULT hr = child_id(*w, child, id); hr != S_OK) return hr;
        if (id == CHILDID_SELF) {
            AddRef();
            *out = this;
            return S_OK;
        }
        if (HWND c = child_window(*w, id))
            return AccessibleObjectFromWindow(c, OBJID_CLIENT, IID_IAccessible,
                                              reinterpret_cast<void**>(out));
        return S_FALSE;
    }

    HRESULT get_accName(VARIANT child, std::string* name) override {
        return text(child, name, &IAccessible::get_accName,
                    [this](detail::window& w, LONG id) -> std::optional<std::string> {
                        if (auto set = name_set(hwnd_, object_id_, id)) return set;
                        if (id == CHILDID_SELF) return own_name(w);
                        return provider_of(w)->item_name(hwnd_, id - 1);
                    });
    }

    HRESULT get_accValue(VARIANT child, std::string* value) override {
        return text(child, value, &IAccessible::get_accValue,
                    [this](detail::window& w, LONG id) -> std::optional<std::string> {
                        const acc::provider* p = provider_of(w);
                        if (!p) return std::nullopt;
                        return id == CHILDID_SELF ? p->value(hwnd_) : p->item_value(hwnd_, id - 1);
                    });
    }

    HRESULT get_accDescription(VARIANT child, std::string* out) override {
        return text(child, out, &IAccessible::get_accDescription,
                    [this](detail::window& w, LONG id) -> std::optional<std::string> {
                        const acc::provider* p = provider_of(w);
                        if (!p || id == CHILDID_SELF) return std::nullopt;
                        return p->item_description(hwnd_, id - 1);
                    });
    }
    HRESULT get_accHelp(VARIANT child, std::string* out) override {
        return nothing(child, out, &IAccessible::get_accHelp);
    }
    HRESULT get_accKeyboardShortcut(VARIANT child, std::string* out) override {
        return nothing(child, out, &IAccessible::get_accKeyboardShortcut);
    }
    HRESULT get_accHelpTopic(std::string* file, VARIANT child, LONG* topic) override {
        if (!file || !topic) return E_INVALIDARG;
        return nothing(child, file, &IAccessible::get_accHelp);
    }

    HRESULT get_accRole(VARIANT child, VARIANT* role) override {
        if (!role) return E_INVALIDARG;
        *role = VARIANT{};
        detail::window* w = window();
        if (!w) return E_FAIL;
        LONG id;
        if (HRESULT hr = child_id(*w, child, id); hr != S_OK) return hr;
        if (child_window(*w, id))
            return delegate(
                *w, id, [role](IAccessible& o) { return o.get_accRole(child_variant(CHILDID_SELF), role); });
        const acc::provider* p = provider_of(*w);
        LONG r = ROLE_SYSTEM_CLIENT;
        if (id == CHILDID_SELF)
            r = p ? p->role(hwnd_) : ROLE_SYSTEM_CLIENT;
        else
            r = p->item_role(hwnd_, id - 1);
        *role = child_variant(r);
        return S_OK;
    }

    HRESULT get_accState(VARIANT child, VARIANT* state) override {
        if (!state) return E_INVALIDARG;
        *state = VARIANT{};
        detail::window* w = window();
        if (!w) return E_FAIL;
        LONG id;
        if (HRESULT hr = child_id(*w, child, id); hr != S_OK) return hr;
        if (child_window(*w, id))
            return delegate(*w, id, [state](IAccessible& o) {
                return o.get_accState(child_variant(CHILDID_SELF), state);
            });
        const acc::provider* p = provider_of(*w);
        DWORD s = 0;
        if (id == CHILDID_SELF) {
            if (GetFocus() == hwnd_) s |= STATE_SYSTEM_FOCUSED;
            if ((w->style & tab_stop_style) != 0) s |= STATE_SYSTEM_FOCUSABLE;
            if (!IsWindowEnabled(hwnd_)) s |= STATE_SYSTEM_UNAVAILABLE;
            if (!IsWindowVisible(hwnd_)) s |= STATE_SYSTEM_INVISIBLE;
            if (p) s |= p->state(hwnd_);
        } else {
            s = p->item_state(hwnd_, id - 1);
            // What a hidden window holds is hidden with it.
            if (!IsWindowVisible(hwnd_)) s |= STATE_SYSTEM_INVISIBLE;
        }
        *state = child_variant(static_cast<LONG>(s));
        return S_OK;
    }

    HRESULT get_accFocus(VARIANT* focus) override {
        if (!focus) return E_INVALIDARG;
        *focus = VARIANT{};
        detail::window* w = window();
        if (!w) return E_FAIL;
        const HWND f = GetFocus();
        if (f == hwnd_) {
            const LONG item = item_with(*w, STATE_SYSTEM_FOCUSED);
            *focus = child_variant(item < 0 ? CHILDID_SELF : item + 1);
            return S_OK;
        }
        detail::window* fw = f ? detail::live(f) : nullptr;
        if (fw && detail::is_descendant(*w, *fw)) {
            focus->vt = VT_DISPATCH;
            return AccessibleObjectFromWindow(f, OBJID_CLIENT, IID_IAccessible,
                                              reinterpret_cast<void**>(&focus->pdispVal));
        }
        return S_FALSE;
    }

    HRESULT get_accSelection(VARIANT* selection) override {
        if (!selection) return E_INVALIDARG;
        *selection = VARIANT{};
        detail::window* w = window();
        if (!w) return E_FAIL;
        std::vector<LONG> ids;
        const acc::provider* p = provider_of(*w);
        for (LONG i = 0, n = item_count(*w); i < n; ++i)
            if (p->item_state(hwnd_, i) & STATE_SYSTEM_SELECTED) ids.push_back(i + 1);
        if (ids.empty()) return S_FALSE;
        if (ids.size() == 1) {
            *selection = child_variant(ids[0]);
            return S_OK;
        }
        selection->vt = VT_UNKNOWN;
        selection->punkVal = new id_enum(std::move(ids), 0);
        return S_OK;
    }

    HRESULT get_accDefaultAction(VARIANT child, std::string* action) override {
        return text(child, action, &IAccessible::get_accDefaultAction,
                    [this](detail::window& w, LONG id) -> std::optional<std::string> {
                        const acc::provider* p = provider_of(w);
                        if (id != CHILDID_SELF || !p) return std::nullopt;
                        return p->default_action(hwnd_);
                    });
    }

    HRESULT accDoDefaultAction(VARIANT child) override {
        detail::window* w = window();
        if (!w) return E_FAIL;
        LONG id;
        if (HRESULT hr = child_id(*w, child, id); hr != S_OK) return hr;
        if (child_window(*w, id))
            return delegate(*w, id,
                            [](IAccessible& o) { return o.accDoDefaultAction(child_variant(CHILDID_SELF)); });
        const acc::provider* p = provider_of(*w);
        if (id != CHILDID_SELF || !p) return DISP_E_MEMBERNOTFOUND;
        return p->do_default_action(hwnd_) ? S_OK : DISP_E_MEMBERNOTFOUND;
    }

    HRESULT accSelect(LONG flags, VARIANT child) override {
        detail::window* w = window();
        if (!w) return E_FAIL;
        LONG id;
        if (HRESULT hr = child_id(*w, child, id); hr != S_OK) return hr;
        if ((flags & SELFLAG_ADDSELECTION) && (flags & SELFLAG_REMOVESELECTION)) return E_INVALIDARG;
        if ((flags & SELFLAG_TAKESELECTION) &&
            (flags & (SELFLAG_EXTENDSELECTION | SELFLAG_ADDSELECTION | SELFLAG_REMOVESELECTION)))
            return E_INVALIDARG;
        if (id == CHILDID_SELF) {
            if (flags != SELFLAG_TAKEFOCUS) return DISP_E_MEMBERNOTFOUND;
            return SetFocus(hwnd_) || GetFocus() == hwnd_ ? S_OK : S_FALSE;
        }
        if (HWND c = child_window(*w, id)) {
            if (flags != SELFLAG_TAKEFOCUS) return DISP_E_MEMBERNOTFOUND;
            SetFocus(c);
            return GetFocus() == c ? S_OK : S_FALSE;
        }
        return provider_of(*w)->select_item(hwnd_, id - 1, flags) ? S_OK : DISP_E_MEMBERNOTFOUND;
    }

    HRESULT accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) override {
        if (!left || !top || !width || !height) return E_INVALIDARG;
        detail::window* w = window();
        if (!w) return E_FAIL;
        LONG id;
        if (HRESULT hr = child_id(*w, child, id); hr != S_OK) return hr;
        RECT r;
        if (!location(*w, id, r)) return S_FALSE;
        *left = r.left;
        *top = r.top;
        *width = r.right - r.left;
        *height = r.bottom - r.top;
        return S_OK;
    }

    HRESULT accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
        if (!end) return E_INVALIDARG;
        *end = VARIANT{};
        detail::window* w = window();
        if (!w) return E_FAIL;
        LONG id;
        if (HRESULT hr = child_id(*w, start, id); hr != S_OK) return hr;
        LONG count = 0;
        get_accChildCount(&count);
        LONG to = -1;
        if (id == CHILDID_SELF) {
            if (direction == NAVDIR_FIRSTCHILD && count > 0) to = 1;
            if (direction == NAVDIR_LASTCHILD && count > 0) to = count;
        } else if (direction == NAVDIR_NEXT || direction == NAVDIR_DOWN) {
            if (id < count) to = id + 1;
        } else if (direction == NAVDIR_PREVIOUS || direction == NAVDIR_UP) {
            if (id > 1) to = id - 1;
        }
        if (to < 0) return S_FALSE;
        *end = child_variant(to);
        return S_OK;
    }

    HRESULT accHitTest(LONG x, LONG y, VARIANT* child) override {
        if (!child) return E_INVALIDARG;
        *child = VARIANT{};
        detail::window* w = window();
        if (!w) return E_FAIL;
        RECT r;
        GetWindowRect(hwnd_, &r);
        if (x < r.left || y < r.top || x >= r.right || y >= r.bottom) return S_FALSE;
        POINT p{x, y};
        ScreenToClient(hwnd_, &p);
        if (const acc::provider* pr = provider_of(*w)) {
            const LONG item = pr->item_at(hwnd_, p);
            if (item >= 0) {
                *child = child_variant(item + 1);
                return S_OK;
            }
        }
        const HWND under = WindowFromPoint(POINT{x, y});
        for (HWND c = under; c; c = GetParent(c)) {
            if (GetParent(c) != hwnd_) continue;
            child->vt = VT_DISPATCH;
            return AccessibleObjectFromWindow(c, OBJID_CLIENT, IID_IAccessible,
                                              reinterpret_cast<void**>(&child->pdispVal));
        }
        *child = child_variant(CHILDID_SELF);
        return S_OK;
    }

    HRESULT put_accName(VARIANT, const std::string&) override { return DISP_E_MEMBERNOTFOUND; }
    HRESULT put_accValue(VARIANT, const std::string&) override { return DISP_E_MEMBERNOTFOUND; }

private:
    // The window while it is there; never looked into once it is gone.
    detail::window* window() const {
        if (!IsWindow(hwnd_)) return nullptr;
        return detail::live(hwnd_);
    }

    LONG item_count(detail::window& w) const {
        const acc::provider* p = provider_of(w);
        return p ? std::max<LONG>(0, p->item_count(hwnd_)) : 0;
    }

    static std::vector<HWND> child_windows(detail::window& w) {
        std::vector<HWND> out;
        for (detail::window* c : w.children)
            if (!c->destroying) out.push_back(c->hwnd);
        return out;
    }

    HWND child_window(detail::window& w, LONG id) const {
        const LONG items = item_count(w);
        if (id <= items) return nullptr;
        std::vector<HWND> c = child_windows(w);
        const std::size_t k = static_cast<std::size_t>(id - items - 1);
        return k < c.size() ? c[k] : nullptr;
    }

    // The object of the child window with the id, or null.
    com_ptr<IAccessible> window_child(detail::window& w, LONG id) const {
        com_ptr<IAccessible> o;
        if (HWND c = child_window(w, id))
            AccessibleObjectFromWindow(c, OBJID_CLIENT, IID_IAccessible, reinterpret_cast<void**>(o.put()));
        return o;
    }

    // Asks the child window's own object.
    template <typename Fn> HRESULT delegate(detail::window& w, LONG id, Fn&& fn) const {
        com_ptr<IAccessible> o = window_child(w, id);
        return o ? fn(*o.get()) : E_FAIL;
    }

    // S_OK with a valid id; E_INVALIDARG for another kind or an id out of range.
    HRESULT child_id(detail::window& w, const VARIANT& v, LONG& id) const {
        if (v.vt == VT_EMPTY) {
            id = CHILDID_SELF;
            return S_OK;
        }
        if (v.vt != VT_I4) return E_INVALIDARG;
        const LONG count = item_count(w) + static_cast<LONG>(child_windows(w).size());
        if (v.lVal < 0 || v.lVal > count) return E_INVALIDARG;
        id = v.lVal;
        return S_OK;
    }

    using text_member = HRESULT (IAccessible::*)(VARIANT, std::string*);

    // A text of the window or an item by fn; a child window answers for itself.
    template <typename Fn> HRESULT text(const VARIANT& child, std::string* out, text_member member, Fn&& fn) {
        if (!out) return E_INVALIDARG;
        out->clear();
        detail::window* w = window();
        if (!w) return E_FAIL;
        LONG id;
        if (HRESULT hr = child_id(*w, child, id); hr != S_OK) return hr;
        if (child_window(*w, id)) {
            com_ptr<IAccessible> o = window_child(*w, id);
            return o ? (o.get()->*member)(child_variant(CHILDID_SELF), out) : E_FAIL;
        }
        std::optional<std::string> t = fn(*w, id);
        if (!t) return S_FALSE;
        *out = std::move(*t);
        return S_OK;
    }

    HRESULT nothing(const VARIANT& child, std::string* out, text_member member) {
        return text(child, out, member, [](detail::window&, LONG) { return std::optional<std::string>(); });
    }

    LONG item_with(detail::window& w, DWORD state) const {
        const acc::provider* p = provider_of(w);
        for (LONG i = 0, n = item_count(w); i < n; ++i)
            if (p->item_state(hwnd_, i) & state) return i;
        return -1;
    }

    std::optional<std::string> own_name(detail::window& w) const {
        const acc::provider* p = provider_of(w);
        if (p)
            if (auto n = p->name(hwnd_)) return n;
        if (!w.parent || !p || p->named_by_caption(hwnd_)) return acc::strip_mnemonic(w.text);
        return acc::label_name(hwnd_);
    }

    bool location(detail::window& w, LONG id, RECT& out) const {
        if (HWND c = child_window(w, id)) return GetWindowRect(c, &out);
        if (id == CHILDID_SELF) return GetWindowRect(hwnd_, &out);
        RECT r;
        if (!provider_of(w)->item_rect(hwnd_, id - 1, r)) return false;
        POINT a{r.left, r.top}, b{r.right, r.bottom};
        ClientToScreen(hwnd_, &a);
        ClientToScreen(hwnd_, &b);
        out = RECT{a.x, a.y, b.x, b.y};
        return true;
    }

    HWND hwnd_;
    LONG object_id_;

public:
    HWND hwnd() const { return hwnd_; }
};

class prop_services : public ref_counted<prop_services, IAccPropServices> {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_INVALIDARG;
        if (iid == IID_IUnknown || iid == IID_IAccPropServices) {
            AddRef();
            *out = static_cast<IAccPropServices*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT SetHwndPropStr(HWND hwnd, DWORD object_id, DWORD child_id, REFIID property,
                           const char* value) override {
        require_loop();
        if (!value || !detail::live(hwnd)) return E_INVALIDARG;
        put(hwnd, object_id, child_id, property, std::string(value));
        if (property == PROPID_ACC_NAME || property == PROPID_UIA_NAME)
            NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, hwnd, static_cast<LONG>(object_id),
                           static_cast<LONG>(child_id));
        return S_OK;
    }
    HRESULT SetHwndProp(HWND hwnd, DWORD object_id, DWORD child_id, REFIID property,
                        const VARIANT& value) override {
        require_loop();
        if (!detail::live(hwnd) || (value.vt != VT_I4 && value.vt != VT_BOOL)) return E_INVALIDARG;
        if (value.vt == VT_I4)
            put(hwnd, object_id, child_id, property, value.lVal);
        else
            put(hwnd, object_id, child_id, property, value.lVal != 0);
        return S_OK;
    }
    HRESULT ClearHwndProps(HWND hwnd, DWORD object_id, DWORD child_id, const IID* properties,
                           int count) override {
        require_loop();
        if (!detail::live(hwnd) || (count > 0 && !properties)) return E_INVALIDARG;
        auto& m = names_set();
        auto it = m.find(prop_key{hwnd, static_cast<LONG>(object_id), static_cast<LONG>(child_id)});
        if (it == m.end()) return S_OK;
        for (int i = 0; i < count; ++i)
            if (it->second.erase(properties[i])) ++t_annotation_writes;
        if (it->second.empty()) m.erase(it);
        return S_OK;
    }
    HRESULT SetHmenuPropStr(HMENU menu, UINT item_id, REFIID property, const char* value) override {
        require_loop();
        if (!menu || !value) return E_INVALIDARG;
        menu_props()[{menu, item_id}][property] = std::string(value);
        ++t_annotation_writes;
        return S_OK;
    }
    HRESULT ClearHmenuProps(HMENU menu, UINT item_id, const IID* properties, int count) override {
        require_loop();
        if (!menu || (count > 0 && !properties)) return E_INVALIDARG;
        auto& m = menu_props();
        auto it = m.find({menu, item_id});
        if (it == m.end()) return S_OK;
        for (int i = 0; i < count; ++i)
            if (it->second.erase(properties[i])) ++t_annotation_writes;
        if (it->second.empty()) m.erase(it);
        return S_OK;
    }

private:
    static void put(HWND hwnd, DWORD object_id, DWORD child_id, REFIID property, acc::annotation value) {
        names_set()[prop_key{hwnd, static_cast<LONG>(object_id), static_cast<LONG>(child_id)}][property] =
            std::move(value);
        ++t_annotation_writes;
    }
};

} // namespace

namespace acc {

std::optional<std::string> label_name(HWND hwnd) {
    detail::window* w = IsWindow(hwnd) ? detail::live(hwnd) : nullptr;
    if (!w || !w->parent) return std::nullopt;
    const auto& siblings = w->parent->children;
    auto it = std::find(siblings.begin(), siblings.end(), w);
    while (it != siblings.begin()) {
        detail::window* before = *--it;
        const acc::provider* bp = provider_of(*before);
        if (bp && bp->role(before->hwnd) == ROLE_SYSTEM_STATICTEXT) return acc::strip_mnemonic(before->text);
        if (before->style & tab_stop_style) break; // another control comes first
    }
    return std::nullopt;
}

} // namespace acc

void VariantClear(VARIANT* v) {
    if (!v) return;
    if (v->vt == VT_DISPATCH && v->pdispVal) v->pdispVal->Release();
    if (v->vt == VT_UNKNOWN && v->punkVal) v->punkVal->Release();
    *v = VARIANT{};
}

LRESULT LresultFromObject(REFIID iid, WPARAM, IUnknown* object) {
    require_loop();
    if (!object) return E_INVALIDARG;
    com_ptr<IUnknown> held;
    if (FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(held.put())))) return E_NOINTERFACE;
    const LRESULT cookie = next_cookie++;
    handed_over.emplace(cookie, std::move(held));
    return cookie;
}

HRESULT ObjectFromLresult(LRESULT result, REFIID iid, WPARAM, void** out) {
    require_loop();
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    auto it = handed_over.find(result);
    if (it == handed_over.end()) return E_INVALIDARG;
    com_ptr<IUnknown> object = std::move(it->second);
    handed_over.erase(it);
    return object->QueryInterface(iid, out);
}

HRESULT CreateStdAccessibleObject(HWND hwnd, LONG object_id, REFIID iid, void** out) {
    require_loop();
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!detail::live(hwnd)) return E_FAIL;
    com_ptr<window_object> o = com_ptr<window_object>::attach(new window_object(hwnd, object_id));
    return o->QueryInterface(iid, out);
}

HRESULT AccessibleObjectFromWindow(HWND hwnd, DWORD object_id, REFIID iid, void** out) {
    require_loop();
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!detail::live(hwnd)) return E_FAIL;
    if (static_cast<LONG>(object_id) == OBJID_CLIENT) acc::set_client_object_requested(true);
    const LRESULT r = SendMessage(hwnd, WM_GETOBJECT, 0, static_cast<LPARAM>(static_cast<LONG>(object_id)));
    if (r > 0) return ObjectFromLresult(r, iid, 0, out);
    return CreateStdAccessibleObject(hwnd, static_cast<LONG>(object_id), iid, out);
}

void NotifyWinEvent(DWORD event, HWND hwnd, LONG object_id, LONG child_id) {
    require_loop();
    if (event_log.size() >= event_log_limit) event_log.erase(event_log.begin());
    event_log.push_back(acc::win_event{event, hwnd, object_id, child_id});
    if (event_sink_of_thread) event_sink_of_thread(event_log.back());
}

HRESULT WindowFromAccessibleObject(IAccessible* object, HWND* hwnd) {
    if (!object || !hwnd) return E_INVALIDARG;
    *hwnd = nullptr;
    com_ptr<IAccessible> at(object);
    // A window's own object stands below its window's standard one; a few
    // levels find it.
    for (int depth = 0; depth < 64 && at; ++depth) {
        if (auto* w = dynamic_cast<window_object*>(at.get())) {
            *hwnd = w->hwnd();
            return S_OK;
        }
        com_ptr<IAccessible> parent;
        if (at->get_accParent(parent.put()) != S_OK) break;
        at = parent;
    }
    return E_FAIL;
}

HRESULT create_acc_prop_services(IAccPropServices** out) {
    if (!out) return E_INVALIDARG;
    if (g_fail_prop_services) {
        *out = nullptr;
        return E_FAIL;
    }
    *out = new prop_services();
    return S_OK;
}

namespace acc {

namespace {
bool client_object_asked = false;
} // namespace

bool client_object_requested() {
    return client_object_asked;
}

void set_client_object_requested(bool asked) {
    client_object_asked = asked;
}

std::optional<annotation> window_annotation(HWND hwnd, LONG object_id, LONG child_id, REFIID property) {
    auto& m = names_set();
    auto it = m.find(prop_key{hwnd, object_id, child_id});
    if (it == m.end()) return std::nullopt;
    auto p = it->second.find(property);
    if (p == it->second.end()) return std::nullopt;
    return p->second;
}

std::optional<annotation> menu_annotation(HMENU menu, UINT item_id, REFIID property) {
    auto& m = menu_props();
    auto it = m.find({menu, item_id});
    if (it == m.end()) return std::nullopt;
    auto p = it->second.find(property);
    if (p == it->second.end()) return std::nullopt;
    return p->second;
}

unsigned annotation_writes() {
    return t_annotation_writes;
}

void fail_prop_services(bool fail) {
    g_fail_prop_services = fail;
}

void register_provider(const char* class_name, const provider* p) {
    if (!class_name || !p) return;
    providers& r = registry();
    std::lock_guard lock(r.mutex);
    r.by_class.emplace(detail::ascii_lower(class_name), p);
}

const std::vector<win_event>& events() {
    return event_log;
}

void set_event_sink(event_sink sink) {
    event_sink_of_thread = sink;
}

std::vector<win_event> take_events() {
    return std::exchange(event_log, {});
}

std::string strip_mnemonic(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') out += '&';
            if (i + 1 < text.size() && text[i + 1] == '&') ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

namespace {

node read(IAccessible* object, LONG id) {
    node n;
    const VARIANT child = child_variant(id);
    VARIANT v;
    if (object->get_accRole(child, &v) == S_OK) n.role = v.lVal;
    if (object->get_accState(child, &v) == S_OK) n.state = static_cast<DWORD>(v.lVal);
    object->get_accName(child, &n.name);
    std::string value;
    if (object->get_accValue(child, &value) == S_OK) n.value = value;
    LONG l = 0, t = 0, w = 0, h = 0;
    if (object->accLocation(&l, &t, &w, &h, child) == S_OK) n.location = RECT{l, t, l + w, t + h};
    if (id != CHILDID_SELF) return n;
    LONG count = 0;
    object->get_accChildCount(&count);
    for (LONG c = 1; c <= count; ++c) {
        com_ptr<IAccessible> sub;
        if (object->get_accChild(child_variant(c), sub.put()) == S_OK && sub)
            n.children.push_back(read(sub.get(), CHILDID_SELF));
        else
            n.children.push_back(read(object, c));
    }
    return n;
}

void describe_into(const node& n, int depth, std::string& out) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += role_name(n.role);
    out += " \"" + n.name + "\"";
    static const std::pair<DWORD, const char*> names[] = {
        {STATE_SYSTEM_UNAVAILABLE, "unavailable"}, {STATE_SYSTEM_SELECTED, "selected"},
        {STATE_SYSTEM_FOCUSED, "focused"},         {STATE_SYSTEM_PRESSED, "pressed"},
        {STATE_SYSTEM_CHECKED, "checked"},         {STATE_SYSTEM_READONLY, "readonly"},
        {STATE_SYSTEM_DEFAULT, "default"},         {STATE_SYSTEM_EXPANDED, "expanded"},
        {STATE_SYSTEM_COLLAPSED, "collapsed"},     {STATE_SYSTEM_INVISIBLE, "invisible"},
        {STATE_SYSTEM_FOCUSABLE, "focusable"},     {STATE_SYSTEM_SELECTABLE, "selectable"},
        {STATE_SYSTEM_LINKED, "linked"},           {STATE_SYSTEM_MULTISELECTABLE, "multiselectable"},
    };
    std::string states;
    for (const auto& [bit, name] : names)
        if (n.state & bit) states += (states.empty() ? "" : " ") + std::string(name);
    if (!states.empty()) out += " [" + states + "]";
    if (n.value) out += " = \"" + *n.value + "\"";
    out += '\n';
    for (const node& c : n.children)
        describe_into(c, depth + 1, out);
}

} // namespace

node read_tree(HWND hwnd) {
    com_ptr<IAccessible> object;
    if (FAILED(AccessibleObjectFromWindow(hwnd, OBJID_CLIENT, IID_IAccessible,
                                          reinterpret_cast<void**>(object.put()))))
        return node{};
    return read(object.get(), CHILDID_SELF);
}

std::string describe(const node& n) {
    std::string out;
    describe_into(n, 0, out);
    return out;
}

const char* role_name(LONG role) {
    switch (role) {
    case ROLE_SYSTEM_WINDOW:
        return "window";
    case ROLE_SYSTEM_CLIENT:
        return "client";
    case ROLE_SYSTEM_DIALOG:
        return "dialog";
    case ROLE_SYSTEM_GROUPING:
        return "grouping";
    case ROLE_SYSTEM_LINK:
        return "link";
    case ROLE_SYSTEM_LIST:
        return "list";
    case ROLE_SYSTEM_LISTITEM:
        return "listitem";
    case ROLE_SYSTEM_OUTLINE:
        return "outline";
    case ROLE_SYSTEM_OUTLINEITEM:
        return "outlineitem";
    case ROLE_SYSTEM_PAGETAB:
        return "pagetab";
    case ROLE_SYSTEM_STATICTEXT:
        return "statictext";
    case ROLE_SYSTEM_TEXT:
        return "text";
    case ROLE_SYSTEM_PUSHBUTTON:
        return "pushbutton";
    case ROLE_SYSTEM_CHECKBUTTON:
        return "checkbutton";
    case ROLE_SYSTEM_RADIOBUTTON:
        return "radiobutton";
    case ROLE_SYSTEM_COMBOBOX:
        return "combobox";
    case ROLE_SYSTEM_DROPLIST:
        return "droplist";
    case ROLE_SYSTEM_PROGRESSBAR:
        return "progressbar";
    case ROLE_SYSTEM_SLIDER:
        return "slider";
    case ROLE_SYSTEM_SPINBUTTON:
        return "spinbutton";
    case ROLE_SYSTEM_PAGETABLIST:
        return "pagetablist";
    case ROLE_SYSTEM_STATUSBAR:
        return "statusbar";
    case ROLE_SYSTEM_SCROLLBAR:
        return "scrollbar";
    case ROLE_SYSTEM_TOOLTIP:
        return "tooltip";
    case ROLE_SYSTEM_COLUMNHEADER:
        return "columnheader";
    case ROLE_SYSTEM_GRIP:
        return "grip";
    default:
        return "role?";
    }
}

const char* event_name(DWORD event) {
    switch (event) {
    case EVENT_OBJECT_CREATE:
        return "create";
    case EVENT_OBJECT_DESTROY:
        return "destroy";
    case EVENT_OBJECT_FOCUS:
        return "focus";
    case EVENT_OBJECT_SELECTION:
        return "selection";
    case EVENT_OBJECT_SELECTIONADD:
        return "selectionadd";
    case EVENT_OBJECT_SELECTIONREMOVE:
        return "selectionremove";
    case EVENT_OBJECT_SELECTIONWITHIN:
        return "selectionwithin";
    case EVENT_OBJECT_STATECHANGE:
        return "statechange";
    case EVENT_OBJECT_NAMECHANGE:
        return "namechange";
    case EVENT_OBJECT_VALUECHANGE:
        return "valuechange";
    case EVENT_OBJECT_REORDER:
        return "reorder";
    case EVENT_OBJECT_LOCATIONCHANGE:
        return "locationchange";
    default:
        return "event?";
    }
}

} // namespace acc

} // namespace ui
