// The list's accessible object and its enumerator of selected children, and
// the host's side: handing the object out, raising events, disconnecting.
#include "uilib/list/list_accessible.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/window.h"
#include "uilib/list/list_bit_arrays.h"

using namespace ui;

namespace {

// Half-open test: the right and bottom edges lie outside. With a client area 100 wide, x = 99 is a
// hit and x = 100 is not, so neighbouring rectangles never both claim a point.
bool contains(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Walks a snapshot of child ids taken when the selection was asked for. It never goes back to the
// host, so later selection changes do not show in it, and it keeps working after the list window
// is destroyed.
class CListAccessibleEnum final : public ref_counted<CListAccessibleEnum, IEnumVARIANT> {
public:
    static CListAccessibleEnum* create(std::vector<LONG> ids, size_t position) {
        // A failed allocation comes back as null, which both callers turn into E_OUTOFMEMORY.
        auto* e = new (std::nothrow) CListAccessibleEnum;
        if (!e) return nullptr;
        e->ids = std::move(ids);
        e->position = position;
        return e;
    }
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        if (!(iid == IID_IUnknown) && !(iid == IID_IEnumVARIANT)) return E_NOINTERFACE;
        AddRef();
        *out = static_cast<IEnumVARIANT*>(this);
        return S_OK;
    }
    HRESULT Next(ULONG count, VARIANT* out, ULONG* fetched) override {
        if (!out) return E_INVALIDARG;
        if (fetched) *fetched = 0;
        // Blanks the whole output array first, so the slots past the last id written are empty
        // variants rather than whatever the caller had there.
        for (ULONG i = 0; i < count; ++i)
            out[i] = VARIANT{};
        ULONG written = 0;
        // With ids {2, 5, 7}, position 1 and count 4, this writes 5 and 7 and leaves position at
        // 3; fetched becomes 2 and the result is S_FALSE because fewer than asked were delivered.
        // A count of zero gives S_OK.
        while (written < count && position < ids.size())
            out[written++] = child_variant(ids[position++]);
        if (fetched) *fetched = written;
        return written < count ? S_FALSE : S_OK;
    }
    HRESULT Skip(ULONG count) override {
        // Compares with what is left instead of adding first, so a huge count cannot overflow the
        // position. Of three ids at position 1, Skip(2) ends at 3 with S_OK, while Skip(3) also
        // stops at 3 but returns S_FALSE.
        if (ids.size() - position < count) {
            position = ids.size();
            return S_FALSE;
        }
        position += count;
        return S_OK;
    }
    HRESULT Reset() override {
        position = 0;
        return S_OK;
    }
    // The copy has its own ids and starts at the current position; from then on the two advance
    // independently.
    HRESULT Clone(IEnumVARIANT** out) override {
        if (!out) return E_INVALIDARG;
        *out = create(ids, position);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::vector<LONG> ids;
    // Index of the next id to deliver. It stays at or below ids.size(), which the subtraction in
    // Skip depends on.
    size_t position = 0;
};

} // namespace

// The object clients hold, which may outlive the list. Each method tests gone() before it touches
// the host. Child ids are 0 for the list, then the items, then the extras: with 10 items and 2
// extras, id 3 is item index 2 and id 12 is extra index 1. The ids are positions, so they shift
// when items are inserted or removed.
class CListAccessibleObject final : public IAccessible {
public:
    // Takes a share of the flag, not a reference to a host member, so the flag can still be read
    // after the host has been destroyed.
    CListAccessibleObject(CListAccessibleHost* host, std::shared_ptr<bool> disconnected)
        : host(host), disconnected(std::move(disconnected)) {}

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        if (!(iid == IID_IUnknown) && !(iid == IID_IAccessible)) return E_NOINTERFACE;
        AddRef();
        *out = static_cast<IAccessible*>(this);
        return S_OK;
    }
    // The count starts at zero, so whoever creates the object must call AddRef before handing it
    // to anyone, as acc_onGetObject does.
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        // The new count is kept in a local because the members may no longer be read once the
        // object has deleted itself.
        const ULONG left = --refs;
        if (left == 0) delete this;
        return left;
    }

    HRESULT get_accParent(IAccessible** parent) override {
        if (!parent) return E_INVALIDARG;
        *parent = nullptr;
        if (gone()) return E_FAIL;
        // The parent is the system's own object for the list's window frame (OBJID_WINDOW), not
        // the object of the parent window. When the system supplies none, the caller gets S_FALSE
        // and a null pointer.
        void* p = nullptr;
        if (AccessibleObjectFromWindow(host->acc_window(), static_cast<DWORD>(OBJID_WINDOW), IID_IAccessible,
                                       &p) != S_OK ||
            !p)
            return S_FALSE;
        *parent = static_cast<IAccessible*>(p);
        return S_OK;
    }
    HRESULT get_accChildCount(LONG* count) override {
        if (!count) return E_INVALIDARG;
        if (gone()) return E_FAIL;
        *count = static_cast<LONG>(host->acc_itemCount() + host->acc_extraCount());
        return S_OK;
    }
    HRESULT get_accChild(VARIANT child, IAccessible** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        if (child.vt != VT_I4) return E_INVALIDARG;
        // Id 0 is the list itself. This is answered before the gone() test, since it needs nothing
        // from the host.
        if (child.lVal == 0) {
            AddRef();
            *out = this;
            return S_OK;
        }
        if (gone()) return E_FAIL;
        kind k;
        size_t index;
        if (!classify(child, k, index)) return E_INVALIDARG;
        // Items have no object of their own; S_FALSE tells the client to keep addressing them by
        // id through this object. An extra has one only when it is backed by a window.
        if (k != kind::extra) return S_FALSE;
        return window_object(host->acc_extraWindow(index), out) ? S_OK : S_FALSE;
    }
    HRESULT get_accName(VARIANT child, std::string* name) override {
        return answer(child, name, [&](kind k, size_t i) {
            if (k == kind::self)
                host->acc_controlName(*name);
            else if (k == kind::item)
                host->acc_itemName(i, *name);
            else
                host->acc_extraName(i, *name);
            return S_OK;
        });
    }
    HRESULT get_accValue(VARIANT child, std::string* value) override { return plain_false(child, value); }
    HRESULT get_accHelp(VARIANT child, std::string* help) override { return plain_false(child, help); }
    HRESULT get_accDescription(VARIANT child, std::string* description) override {
        if (!description) return E_INVALIDARG;
        description->clear();
        kind k;
        size_t i;
        if (!classify(child, k, i)) return E_INVALIDARG;
        // The list itself has no description. This comes before the gone() test, so the answer for
        // it is S_FALSE even after disconnection.
        if (k == kind::self) return S_FALSE;
        if (gone()) return E_FAIL;
        const bool ok = k == kind::item ? host->acc_itemDescription(i, *description)
                                        : host->acc_extraDescription(i, *description);
        return ok ? S_OK : S_FALSE;
    }
    HRESULT get_accRole(VARIANT child, VARIANT* role) override {
        return answer(child, role, [&](kind k, size_t i) {
            *role = child_variant(k == kind::self   ? ROLE_SYSTEM_LIST
                                  : k == kind::item ? host->acc_itemRole(i)
                                                    : host->acc_extraRole(i));
            return S_OK;
        });
    }
    HRESULT get_accState(VARIANT child, VARIANT* state) override {
        return answer(child, state, [&](kind k, size_t i) {
            const bool focused = has_focus();
            // A list on a page not shown is not showing either, nor is
            // anything it holds.
            const bool hidden = !IsWindowVisible(host->acc_window());
            // Starts from the window's visibility; the branches below can only add bits. An item
            // scrolled out of view in a shown list therefore gets the same two bits as one in a
            // hidden list.
            DWORD s = hidden ? STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN : 0;
            if (k == kind::self) {
                if (focused) s |= STATE_SYSTEM_FOCUSED;
            } else if (k == kind::item) {
                s |= STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_MULTISELECTABLE;
                // The focusable and focused bits of an item appear only while the list window has
                // the keyboard focus. Without it, the item the host calls focused is reported
                // without either bit.
                if (focused) {
                    s |= STATE_SYSTEM_FOCUSABLE;
                    if (host->acc_focusItem() == i) s |= STATE_SYSTEM_FOCUSED;
                }
                if (host->acc_isItemSelected(i)) s |= STATE_SYSTEM_SELECTED;
                if (!host->acc_isItemVisible(i)) s |= STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN;
                if (host->acc_isItemChecked(i)) s |= STATE_SYSTEM_CHECKED;
            } else {
                if (host->acc_isExtraFocusable(i) && focused) {
                    s |= STATE_SYSTEM_FOCUSABLE;
                    if (host->acc_focusedExtra() == i) s |= STATE_SYSTEM_FOCUSED;
                }
                if (!host->acc_isExtraVisible(i)) s |= STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN;
            }
            *state = child_variant(static_cast<LONG>(s));
            return S_OK;
        });
    }
    HRESULT get_accHelpTopic(std::string* file, VARIANT, LONG* topic) override {
        if (!file || !topic) return E_INVALIDARG;
        return S_FALSE;
    }
    HRESULT get_accKeyboardShortcut(VARIANT, std::string* shortcut) override {
        if (!shortcut) return E_INVALIDARG;
        shortcut->clear();
        return S_FALSE;
    }
    HRESULT get_accFocus(VARIANT* focus) override {
        if (!focus) return E_INVALIDARG;
        *focus = VARIANT{};
        if (gone()) return E_FAIL;
        // An empty variant with S_OK means that nothing in this list has the keyboard focus.
        if (!has_focus()) return S_OK;
        const size_t n = host->acc_itemCount();
        const size_t item = host->acc_focusItem();
        // Stays 0, the list itself, when the window has the focus but neither an item nor an extra
        // does.
        LONG id = 0;
        // An item takes precedence over an extra, and an index at or beyond the item count is
        // ignored. With 10 items and extra index 1 focused, the id becomes 12.
        if (item != CListAccessibleHost::none && item < n)
            id = static_cast<LONG>(item + 1);
        else if (const size_t k = host->acc_focusedExtra(); k != CListAccessibleHost::none)
            id = static_cast<LONG>(n + k + 1);
        *focus = child_variant(id);
        return S_OK;
    }
    HRESULT get_accSelection(VARIANT* selection) override {
        if (!selection) return E_INVALIDARG;
        *selection = VARIANT{};
        if (gone()) return E_FAIL;
        // The answer takes one of three forms: an empty variant for no selection, a plain child id
        // for one selected item, and an enumerator for several. The whole list is scanned on each
        // call.
        std::vector<LONG> ids;
        const size_t n = host->acc_itemCount();
        for (size_t i = 0; i < n; ++i) {
            if (host->acc_isItemSelected(i)) ids.push_back(static_cast<LONG>(i + 1));
        }
        if (ids.empty()) return S_OK;
        if (ids.size() == 1) {
            *selection = child_variant(ids[0]);
            return S_OK;
        }
        CListAccessibleEnum* e = CListAccessibleEnum::create(std::move(ids), 0);
        if (!e) return E_OUTOFMEMORY;
        selection->vt = VT_UNKNOWN;
        selection->punkVal = e;
        return S_OK;
    }
    HRESULT get_accDefaultAction(VARIANT child, std::string* action) override {
        return answer(child, action, [&](kind k, size_t i) {
            action->clear();
            if (k == kind::self) return S_FALSE;
            if (k == kind::item) return host->acc_itemDefaultAction(*action) ? S_OK : S_FALSE;
            // An extra without a default action still answers S_OK with an empty string, whereas
            // an item without one answers S_FALSE.
            if (!host->acc_extraDefaultAction(i, *action)) action->clear();
            return S_OK;
        });
    }
    HRESULT accSelect(LONG flags, VARIANT child) override {
        if (child.vt == VT_EMPTY) child = child_variant(0);
        kind k;
        size_t i;
        if (!classify(child, k, i)) return E_INVALIDARG;
        if (gone()) return E_FAIL;
        if (k == kind::self) {
            // The list itself accepts the focus flag alone; combined with any selection flag the
            // call is refused and the focus stays where it is.
            if (flags != SELFLAG_TAKEFOCUS) return DISP_E_MEMBERNOTFOUND;
            SetFocus(host->acc_window());
            return S_OK;
        }
        if (k == kind::extra) {
            // Extras take no part in the selection, so the other flags are ignored and the call
            // still succeeds.
            if (flags & SELFLAG_TAKEFOCUS) host->acc_focusExtra(i);
            return S_OK;
        }
        const bool add = flags & SELFLAG_ADDSELECTION, remove = flags & SELFLAG_REMOVESELECTION,
                   extend = flags & SELFLAG_EXTENDSELECTION;
        // Contradictory flags are rejected before anything changes. The mask covers all items
        // while the status is true for this one only, so the same call selects it and clears the
        // rest.
        if (flags & SELFLAG_TAKESELECTION) {
            if (add || remove || extend) return E_INVALIDARG;
            host->acc_setSelection(zcl::bit_array_true(), zcl::bit_array_one(i));
        } else if (extend) {
            // The range runs from the focused item to the target, so it needs a focus to start
            // from. With neither add nor remove given, the whole range takes the focused item's
            // present state.
            const size_t f = host->acc_focusItem();
            if (f == CListAccessibleHost::none) return S_FALSE;
            if (add && remove) return E_INVALIDARG;
            const bool v = add ? true : remove ? false : host->acc_isItemSelected(f);
            // Works in either direction: focus 7 and target 4 give start 4 and length 7 - 4 + 1 =
            // 4, that is items 4 to 7 with both ends included.
            host->acc_setSelection(zcl::bit_array_range(std::min(i, f), std::max(i, f) - std::min(i, f) + 1),
                                   bit_array_value(v));
        } else if (add) {
            if (remove) return E_INVALIDARG;
            host->acc_setSelection(zcl::bit_array_one(i), zcl::bit_array_true());
        } else if (remove) {
            host->acc_setSelection(zcl::bit_array_one(i), bit_array_value(false));
        }
        // The focus moves last, because the extension above measures from the old focus. The early
        // returns for bad flags also leave the focus untouched.
        if (flags & SELFLAG_TAKEFOCUS) host->acc_setFocusItem(i);
        return S_OK;
    }
    HRESULT accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) override {
        if (!left || !top || !width || !height) return E_INVALIDARG;
        kind k;
        size_t i;
        if (!classify(child, k, i)) return E_INVALIDARG;
        if (gone()) return E_FAIL;
        RECT r{};
        if (k == kind::self) {
            if (!GetClientRect(host->acc_window(), &r)) return E_FAIL;
        } else if (k == kind::item) {
            if (!host->acc_itemRect(i, r)) return S_FALSE;
        } else if (!host->acc_extraRect(i, r)) {
            return S_FALSE;
        }
        // The rectangles are in client coordinates. Both corners are converted to screen
        // coordinates and the size is taken from their difference; the four outputs are written
        // only when everything has succeeded.
        POINT a{r.left, r.top}, b{r.right, r.bottom};
        if (!ClientToScreen(host->acc_window(), &a) || !ClientToScreen(host->acc_window(), &b)) return E_FAIL;
        *left = a.x;
        *top = a.y;
        *width = b.x - a.x;
        *height = b.y - a.y;
        return S_OK;
    }
    HRESULT accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
        if (!end) return E_INVALIDARG;
        *end = VARIANT{};
        if (start.vt == VT_EMPTY) start = child_variant(0);
        kind k;
        size_t i;
        if (!classify(start, k, i)) return E_INVALIDARG;
        if (gone()) return E_FAIL;
        const size_t n = host->acc_itemCount();
        // Zero can stand for no destination because id 0, the list itself, is never a target here.
        // Moves from an extra, and directions not handled below, thus end in S_FALSE.
        LONG target = 0;
        if (k == kind::item) {
            // Item index i has id i + 1, so its predecessor has id i and its successor i + 2. From
            // index 4 (id 5), up gives 4 and down gives 6; the first and last items have no
            // neighbour beyond them.
            if ((direction == NAVDIR_UP || direction == NAVDIR_PREVIOUS) && i > 0)
                target = static_cast<LONG>(i);
            if ((direction == NAVDIR_DOWN || direction == NAVDIR_NEXT) && i + 1 < n)
                target = static_cast<LONG>(i + 2);
        } else if (k == kind::self && n > 0) {
            // The first and last child are looked for among the items only, so the last child is
            // item n even when extras follow it.
            if (direction == NAVDIR_FIRSTCHILD) target = 1;
            if (direction == NAVDIR_LASTCHILD) target = static_cast<LONG>(n);
        }
        if (target == 0) return S_FALSE;
        *end = child_variant(target);
        return S_OK;
    }
    HRESULT accHitTest(LONG x, LONG y, VARIANT* child) override {
        if (!child) return E_INVALIDARG;
        *child = VARIANT{};
        if (gone()) return E_FAIL;
        const HWND wnd = host->acc_window();
        POINT p{x, y};
        if (!ScreenToClient(wnd, &p)) return E_FAIL;
        RECT client{};
        if (!GetClientRect(wnd, &client)) return E_FAIL;
        // A point outside the client area leaves the variant empty, still with S_OK.
        if (!contains(client, p)) return S_OK;
        const size_t n = host->acc_itemCount();
        if (const size_t item = host->acc_itemAtPoint(p); item != CListAccessibleHost::none && item < n) {
            *child = child_variant(static_cast<LONG>(item + 1));
            return S_OK;
        }
        // Extras are tried only where no item was hit. One with a window answers with that
        // window's object, any other with its id after the items; a point on neither falls through
        // to id 0, the list.
        if (const size_t k = host->acc_extraAtPoint(p);
            k != CListAccessibleHost::none && k < host->acc_extraCount()) {
            IAccessible* obj = nullptr;
            if (window_object(host->acc_extraWindow(k), &obj)) {
                child->vt = VT_DISPATCH;
                child->pdispVal = obj;
            } else {
                *child = child_variant(static_cast<LONG>(n + k + 1));
            }
            return S_OK;
        }
        *child = child_variant(0);
        return S_OK;
    }
    HRESULT accDoDefaultAction(VARIANT child) override {
        kind k;
        size_t i;
        if (!classify(child, k, i)) return E_INVALIDARG;
        if (k == kind::self) return S_FALSE;
        if (gone()) return E_FAIL;
        const bool ok =
            k == kind::item ? host->acc_doItemDefaultAction(i) : host->acc_doExtraDefaultAction(i);
        return ok ? S_OK : S_FALSE;
    }
    // Names and values are read-only to clients.
    HRESULT put_accName(VARIANT, const std::string&) override { return DISP_E_MEMBERNOTFOUND; }
    HRESULT put_accValue(VARIANT, const std::string&) override { return DISP_E_MEMBERNOTFOUND; }

private:
    enum class kind { self, item, extra };

    // Once true for this object it stays true: the host never resets the shared flag, it only
    // replaces its own copy with a new one.
    bool gone() const { return *disconnected; }
    bool has_focus() const { return GetFocus() == host->acc_window(); }

    // Splits a child id; false for a variant that is not VT_I4 (VT_EMPTY
    // counts as the list itself) or an id beyond the children.
    bool classify(const VARIANT& child, kind& k, size_t& index) const {
        if (child.vt == VT_EMPTY) {
            k = kind::self;
            index = 0;
            return true;
        }
        // Negative ids must be refused here, before the cast to size_t would turn them into huge
        // positive numbers.
        if (child.vt != VT_I4 || child.lVal < 0) return false;
        if (child.lVal == 0) {
            k = kind::self;
            index = 0;
            return true;
        }
        // A disconnected object cannot count its children; the member's own
        // E_FAIL follows.
        if (gone()) {
            // The item kind is only a placeholder and its index must not be used. The self kind
            // would not do: the description and the default action return S_FALSE for it before
            // they test gone(), which would hide the disconnection.
            k = kind::item;
            index = 0;
            return true;
        }
        const size_t id = static_cast<size_t>(child.lVal);
        const size_t n = host->acc_itemCount(), m = host->acc_extraCount();
        if (id > n + m) return false;
        // With 10 items and 2 extras, id 10 is item index 9, id 11 is extra index 0, and id 13 has
        // already been refused above.
        if (id <= n) {
            k = kind::item;
            index = id - 1;
        } else {
            k = kind::extra;
            index = id - n - 1;
        }
        return true;
    }
    // Checks in a fixed order: the output pointer, the child id, then the connection. The callable
    // therefore runs only with a non-null output, an index within range and a host that is still
    // there.
    template <typename Out, typename F> HRESULT answer(const VARIANT& child, Out* out, F&& f) {
        if (!out) return E_INVALIDARG;
        kind k;
        size_t i;
        if (!classify(child, k, i)) return E_INVALIDARG;
        if (gone()) return E_FAIL;
        return f(k, i);
    }
    // For properties that no child has: the output is emptied and the id is still validated, so a
    // bad id gives E_INVALIDARG instead of S_FALSE. It has no gone() test, so a disconnected
    // object also answers S_FALSE.
    HRESULT plain_false(const VARIANT& child, std::string* out) {
        if (!out) return E_INVALIDARG;
        out->clear();
        kind k;
        size_t i;
        if (!classify(child, k, i)) return E_INVALIDARG;
        return S_FALSE;
    }
    // Returns false without writing the output, so callers set it to null beforehand. On success
    // the reference obtained from the system passes to the caller.
    static bool window_object(HWND wnd, IAccessible** out) {
        if (!wnd) return false;
        void* p = nullptr;
        if (AccessibleObjectFromWindow(wnd, static_cast<DWORD>(OBJID_WINDOW), IID_IAccessible, &p) != S_OK ||
            !p)
            return false;
        *out = static_cast<IAccessible*>(p);
        return true;
    }

    std::atomic<ULONG> refs{0};
    // Not owned, and valid only while the shared flag is false.
    CListAccessibleHost* host;
    std::shared_ptr<bool> disconnected;
};

// --- the host ---------------------------------------------------------------------------

CListAccessibleHost::CListAccessibleHost() = default;

// The flag goes up before the release because the release drops only the host's own reference. A
// client may still hold the object, and its later calls must see the flag and not follow the
// dangling host pointer.
CListAccessibleHost::~CListAccessibleHost() {
    *disconnected = true;
    if (object) std::exchange(object, nullptr)->Release();
}

void CListAccessibleHost::acc_controlName(std::string& out) const {
    out = get_window_text(accWindow);
    // A list in a dialog is named by its label, as the dialog's other
    // controls are: a reader told "List Control" four times cannot tell
    // them apart.
    if (out.empty()) out = ui::acc::label_name(accWindow).value_or("");
    // The last resort, so the list never goes without a name.
    if (out.empty()) out = "List Control";
}

LRESULT CListAccessibleHost::acc_onGetObject(WPARAM wparam, LPARAM lparam) {
    // OBJID_CLIENT is negative (-4), so the parameter is narrowed to 32 bits before comparing: a
    // 64-bit value of 0xFFFFFFFC would otherwise not match. Requests for other parts of the window
    // go to the default handling.
    if (static_cast<LONG>(lparam) != OBJID_CLIENT || !accWindow)
        return DefWindowProc(accWindow, WM_GETOBJECT, wparam, lparam);
    // The object is made on the first request and reused for later ones, so a list that no client
    // asks about never creates it.
    if (!object) {
        auto* made = new (std::nothrow) CListAccessibleObject(this, disconnected);
        if (!made) return DefWindowProc(accWindow, WM_GETOBJECT, wparam, lparam);
        // This is the host's own reference, taking the count from 0 to 1. It is given back in
        // acc_onDestroy or in the destructor.
        made->AddRef();
        // Stored before the event is raised, so a request that arrives during the event finds this
        // object instead of making a second one.
        object = made;
        NotifyWinEvent(EVENT_OBJECT_CREATE, accWindow, OBJID_CLIENT, CHILDID_SELF);
    }
    return LresultFromObject(IID_IAccessible, wparam, object);
}

void CListAccessibleHost::acc_onDestroy() {
    if (object) {
        // Must come first, while the window handle is still set and the object can still answer.
        NotifyWinEvent(EVENT_OBJECT_DESTROY, accWindow, OBJID_CLIENT, CHILDID_SELF);
        // The window is going: a client holding the object must not reach
        // the list through it any more.
        *disconnected = true;
        // The old object keeps the raised flag and the host takes a fresh one, so an object made
        // later for a new window starts out connected. Reusing the old flag would leave it
        // disconnected from birth.
        disconnected = std::make_shared<bool>(false);
        std::exchange(object, nullptr)->Release();
    }
    // With no window, later requests go to the default handling.
    accWindow = nullptr;
}

void CListAccessibleHost::accessibility_notify(DWORD event, LONG child) {
    if (!acc_hasObject()) return;
    NotifyWinEvent(event, accWindow, OBJID_CLIENT, child);
}

void CListAccessibleHost::accessibility_notify_items(const zcl::bit_array& mask, DWORD event) {
    if (!acc_hasObject()) return;
    const size_t n = acc_itemCount();
    // Visits only the marked items. After a hit at 3 in a list of 10, the search resumes at 4 with
    // 6 items left to look through; a result of n or more ends the loop. Each event carries index
    // + 1, as id 0 is the list.
    for (size_t i = mask.find(true, 0, static_cast<zcl::t_ssize>(n)); i < n;
         i = mask.find(true, i + 1, static_cast<zcl::t_ssize>(n - i - 1)))
        NotifyWinEvent(event, accWindow, OBJID_CLIENT, static_cast<LONG>(i + 1));
}

void CListAccessibleHost::acc_notifyFocusItem(size_t item) {
    // A change of the focused item is announced only while the list has the keyboard focus;
    // otherwise a screen reader would follow an item in a window the user is not in.
    if (!acc_hasObject() || GetFocus() != accWindow) return;
    NotifyWinEvent(EVENT_OBJECT_FOCUS, accWindow, OBJID_CLIENT, static_cast<LONG>(item + 1));
}

void CListAccessibleHost::acc_notifyFocusExtra(size_t k) {
    if (!acc_hasObject() || GetFocus() != accWindow) return;
    // Extras are numbered after the items: with 10 items, extra index 1 is announced as child 12.
    // The item count is read now, so it must already be current when this is called.
    const uint64_t id = static_cast<uint64_t>(acc_itemCount()) + static_cast<uint64_t>(k) + 1;
    NotifyWinEvent(EVENT_OBJECT_FOCUS, accWindow, OBJID_CLIENT, static_cast<LONG>(id));
}

void CListAccessibleHost::acc_notifySelection(const zcl::bit_array& affected, const zcl::bit_array& status) {
    if (!acc_hasObject()) return;
    const size_t n = acc_itemCount();
    size_t count = 0;
    // Counting stops at 20, so a mask covering a very long list costs little here. It counts the
    // items in the mask, whether or not their state really differs.
    for (size_t i = affected.find(true, 0, static_cast<zcl::t_ssize>(n)); i < n && count < 20;
         i = affected.find(true, i + 1, static_cast<zcl::t_ssize>(n - i - 1)))
        ++count;
    // From 20 items on, one event for the whole list replaces the single ones: 19 affected items
    // raise 19 events, while 20 or 5000 raise one.
    if (count >= 20) {
        NotifyWinEvent(EVENT_OBJECT_SELECTIONWITHIN, accWindow, OBJID_CLIENT, CHILDID_SELF);
        return;
    }
    // The mask decides which items are announced and the status decides how: a true bit is
    // reported as added to the selection, a false one as removed.
    for (size_t i = affected.find(true, 0, static_cast<zcl::t_ssize>(n)); i < n;
         i = affected.find(true, i + 1, static_cast<zcl::t_ssize>(n - i - 1)))
        NotifyWinEvent(status.get(i) ? EVENT_OBJECT_SELECTIONADD : EVENT_OBJECT_SELECTIONREMOVE, accWindow,
                       OBJID_CLIENT, static_cast<LONG>(i + 1));
}
