// Window classes, the life of a window from WM_NCCREATE to WM_NCDESTROY, its
// longs, subclasses and text, the default processing of messages, and the
// registered message numbers.
#include "platform/ui/core/window.h"

#include "platform/ui/core/cursor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/system/app_command.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/last_error.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"

namespace ui {

namespace detail {

// Keeps the process-wide class and message-name tables and runs windows of the calling thread from
// creation to removal, with their longs, subclasses, text and default message handling.
// CreateWindowEx looks up a registered class, links the new window into its parent or the thread's
// top-level list, then sends the creation messages; DestroyWindow marks a whole subtree, sends
// WM_DESTROY down it, and finish sends WM_NCDESTROY upwards while unlinking. Window procedures run
// in the middle of these functions and may destroy windows, so handles are looked up again, or
// shared pointers held, across sends. Text calls become messages that DefWindowProc answers from
// the window's stored text. The two name tables are guarded by their own mutexes, while the window
// lists belong to the thread state.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        // Only A to Z change, by plain arithmetic and without the locale. The bytes of a
        // multi-byte UTF-8 character are all 0x80 or above and pass through, so names that differ
        // in the case of a non-ASCII letter stay different keys.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

} // namespace detail

using detail::ascii_lower;

namespace {

// The classes by lower-cased name. An entry is shared and const: a window holds its own reference
// in cls, so a class that has been looked up lives on independently of the map. Atoms count up
// from 0xC000; after 0xFFFF the 16-bit counter wraps to 0, which RegisterClass takes as used up.
struct class_registry {
    std::mutex mutex; // guards classes and next_atom
    std::map<std::string, std::shared_ptr<const detail::window_class>> classes;
    ATOM next_atom = 0xC000;
};

// Built on first use, so registration from another file's static initialiser finds a constructed
// table; the language makes that first construction thread-safe.
class_registry& classes() {
    static class_registry instance;
    return instance;
}

// Null for a null, empty or unknown name. The shared pointer is copied while the lock is held, so
// the caller can go on using the class after the mutex is released.
std::shared_ptr<const detail::window_class> find_class(const char* name) {
    if (!name || !*name) return nullptr;
    class_registry& r = classes();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.classes.find(ascii_lower(name));
    return it == r.classes.end() ? nullptr : it->second;
}

// The window and its descendants, parents before children, siblings in
// z-order.
void collect(detail::window& w, std::vector<std::shared_ptr<detail::window>>& out) {
    // The shared pointers keep the members alive while the caller sends messages whose handlers
    // may remove windows. Since a window is pushed before its children, the first element is the
    // root, which DestroyWindow relies on.
    out.push_back(detail::find(w.hwnd));
    for (detail::window* child : w.children)
        collect(*child, out);
}

// Sends WM_NCDESTROY children first and unlinks each window after its own.
// A child created while the tree was going down gets its WM_DESTROY here.
void finish(detail::thread_state& st, detail::window& w) {
    // A copy, because the recursive finish removes children from the window's own list while this
    // loop runs.
    const std::vector<detail::window*> children = w.children;
    for (detail::window* child : children) {
        if (child->gone) continue;
        // Holds the child through its messages and its own finish, so that the gone flag can still
        // be read after its procedure has run.
        std::shared_ptr<detail::window> keep = detail::find(child->hwnd);
        if (!child->destroying) {
            child->destroying = true;
            detail::send(child->hwnd, WM_DESTROY, 0, 0);
        }
        if (!child->gone) finish(st, *child);
    }
    // The handlers run for the children may already have removed this window; without this test it
    // would get a second WM_NCDESTROY. The same test follows the send for the same reason.
    if (w.gone) return;
    detail::send(w.hwnd, WM_NCDESTROY, 0, 0);
    if (!w.gone) detail::remove_window(st, w);
}

// The longest prefix of text that fits in limit bytes without cutting a
// character.
size_t utf8_prefix(const std::string& text, size_t limit) {
    // Steps back from the limit to the start of the character that would be cut. For the bytes 61
    // C3 A9 and a limit of 2, text[2] is A9, a continuation, so n becomes 1; text[1] is C3, a
    // start, so the answer is 1 and the two-byte character is left out whole. Reading text[limit]
    // is valid because the text is longer than the limit here.
    if (text.size() <= limit) return text.size();
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

} // namespace

// Returns the new atom, or 0 for missing or empty names, negative extra bytes, a name already
// taken in any ASCII case, or no atoms left. The class keeps the name as spelled, for
// GetClassName; the map key is the lower-cased form. The entry is filled before the lock is taken,
// and the duplicate test, the atom and the insertion happen under one lock, so two threads cannot
// both register a name.
ATOM RegisterClass(const WNDCLASS* wc) {
    if (!wc || !wc->lpszClassName || !*wc->lpszClassName || wc->cbWndExtra < 0) return 0;
    auto cls = std::make_shared<detail::window_class>();
    cls->name = wc->lpszClassName;
    cls->style = wc->style;
    cls->proc = wc->lpfnWndProc;
    cls->wnd_extra = wc->cbWndExtra;
    cls->instance = wc->hInstance;
    cls->cursor = wc->hCursor;
    cls->background = wc->hbrBackground;
    class_registry& r = classes();
    std::lock_guard<std::mutex> lock(r.mutex);
    const std::string key = ascii_lower(wc->lpszClassName);
    if (r.classes.count(key) || r.next_atom == 0) return 0;
    cls->atom = r.next_atom++;
    r.classes.emplace(key, cls);
    return cls->atom;
}

// The map is keyed by name, so the atom is found by a walk through it. A class that still has
// windows stays registered and gives EBUSY; an unknown atom gives ENOENT. The instance argument
// plays no part in the match.
BOOL UnregisterClass(ATOM atom, HINSTANCE) {
    class_registry& r = classes();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto it = r.classes.begin(); it != r.classes.end(); ++it) {
        if (it->second->atom != atom) continue;
        if (detail::class_has_windows(it->second.get())) {
            SetLastError(EBUSY);
            return FALSE;
        }
        r.classes.erase(it);
        return TRUE;
    }
    SetLastError(ENOENT);
    return FALSE;
}

// Returns null when the class is unknown, the parent is dead or going, a WS_CHILD window has no
// parent, or a handler refuses or destroys the window. The window is linked before the first
// message, so handlers can already use its handle. The local shared pointer keeps the object
// readable after each send, which is why gone and destroying are tested again every time.
HWND CreateWindowEx(DWORD ex_style, const char* class_name, const char* window_name, DWORD style, int x,
                    int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    detail::thread_state& st = detail::state();
    std::shared_ptr<const detail::window_class> cls = find_class(class_name);
    if (!cls) {
        SetLastError(ENOENT);
        return nullptr;
    }
    const bool message_only = parent == HWND_MESSAGE;
    detail::window* parent_window = nullptr;
    if (parent && !message_only) {
        parent_window = detail::live(parent);
        if (!parent_window || parent_window->destroying) {
            SetLastError(EINVAL);
            return nullptr;
        }
    }
    if ((style & WS_CHILD) && !parent) {
        SetLastError(EINVAL);
        return nullptr;
    }

    auto w = std::make_shared<detail::window>();
    w->cls = cls;
    w->message_only = message_only;
    // A window with a parent that is not WS_CHILD is owned, not contained:
    // it stands as a top-level window that knows its owner.
    w->parent = (style & WS_CHILD) ? parent_window : nullptr;
    w->owner = (!(style & WS_CHILD) && parent_window) ? parent : nullptr;
    // The window starts hidden whatever was asked for: handlers of the creation messages see it
    // without WS_VISIBLE, and ShowWindow at the end makes it visible through the usual path.
    w->style = style & ~WS_VISIBLE;
    w->ex_style = ex_style;
    // A child lays itself out as its parent does, unless told not to.
    if (w->parent && detail::mirrored(*w->parent) && !(ex_style & WS_EX_NOINHERITLAYOUT))
        w->ex_style |= WS_EX_LAYOUTRTL;
    w->proc = cls->proc;
    // For a child the menu argument is not a menu but the control's number, later read with
    // GWLP_ID.
    w->id = (style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(menu) : 0;
    // Extra bytes are kept in 8-byte slots, rounded up: 20 bytes give (20 + 7) / 8 = 3 slots,
    // reached with the indexes 0, 8 and 16.
    w->extra.assign(static_cast<size_t>(cls->wnd_extra + 7) / 8, 0);
    // A negative width or height counts as 0, so right is never left of left and bottom never
    // above top.
    w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    detail::add_window(st, w);
    if (w->parent) {
        w->parent->children.push_back(w.get()); // new children go to the bottom
    } else if (!message_only) {
        w->desktop_frame = st.backend().frames(style, ex_style, w->frame_extents);
        // A new top-level window goes to the front of the z-order; keep_topmost_band must follow
        // the insertion, since the front place may belong to topmost windows.
        st.top_levels.insert(st.top_levels.begin(), w.get());
        detail::keep_topmost_band(st);
        detail::tell_backend(st, *w);
    }
    const HWND hwnd = w->hwnd;

    // Carries the caller's arguments as given, not what the window became: style still has
    // WS_VISIBLE, dwExStyle lacks an inherited WS_EX_LAYOUTRTL, and a negative size is not raised
    // to 0. It lives on this stack frame, so a handler must not keep the pointer.
    CREATESTRUCT cs;
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cy = height;
    cs.cx = width;
    cs.y = y;
    cs.x = x;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = window_name;
    cs.lpszClass = class_name;
    cs.dwExStyle = ex_style;
    // A zero answer refuses the window. It then gets WM_NCDESTROY without WM_DESTROY, since it
    // never reached WM_CREATE; destroying is set first so that a DestroyWindow call from that
    // handler does nothing. A refusal by WM_CREATE, the answer -1, goes through the full
    // DestroyWindow instead.
    if (!detail::send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        if (!w->gone) {
            w->destroying = true;
            detail::send(hwnd, WM_NCDESTROY, 0, 0);
            if (!w->gone) detail::remove_window(st, *w);
        }
        return nullptr;
    }
    if (w->gone || w->destroying) return nullptr;
    if (detail::send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (w->gone || w->destroying) return nullptr;
    const RECT client = detail::client_rect(*w);
    detail::send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    if (w->gone || w->destroying) return nullptr;
    // WM_MOVE reports the client origin, for a child relative to its parent's client area: an
    // origin at (110, 95) in a parent whose client area begins at (100, 80) is sent as (10, 15).
    POINT origin = detail::client_origin(*w);
    if (w->parent) {
        const POINT parent_origin = detail::client_origin(*w->parent);
        origin = POINT{origin.x - parent_origin.x, origin.y - parent_origin.y};
    }
    detail::send(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
    if (w->gone || w->destroying) return nullptr;
    if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
    return w->gone ? nullptr : hwnd;
}

// The subtree is marked as destroying before any message goes out, so a nested DestroyWindow on a
// member returns FALSE and no new window can take a member as parent. Capture, focus and
// activation are then taken away while the windows still exist. WM_DESTROY goes to parents before
// children, WM_NCDESTROY to children before parents.
BOOL DestroyWindow(HWND hwnd) {
    detail::window* w = detail::live(hwnd);
    if (!w || w->destroying) return FALSE;
    detail::thread_state& st = detail::state();
    std::vector<std::shared_ptr<detail::window>> tree;
    collect(*w, tree);
    for (auto& member : tree)
        member->destroying = true;
    auto in_tree = [&](HWND h) {
        return h && std::any_of(tree.begin(), tree.end(), [&](const auto& m) { return m->hwnd == h; });
    };
    if (in_tree(st.capture)) ReleaseCapture();
    // The focus passes to the parent of the destroyed root, or to no window when there is no
    // parent or it is being destroyed too.
    if (in_tree(st.focus)) {
        detail::window* parent = w->parent;
        SetFocus(parent && !parent->destroying ? parent->hwnd : nullptr);
    }
    // An owned window that goes while active hands the activation back to
    // its owner, so the keyboard keeps a window to go to.
    HWND hand_back = nullptr;
    if (in_tree(st.active)) {
        st.active = nullptr;
        if (!w->parent && w->owner && !in_tree(w->owner)) hand_back = w->owner;
    }
    if (w->style & WS_VISIBLE) {
        w->style &= ~WS_VISIBLE;
        if (!w->parent) detail::tell_backend(st, *w);
    }
    // The subwindows inside go out of sight before the windows hear that
    // they are destroyed: a renderer stops drawing on a window it sees go.
    if (!st.native_children.empty()) detail::follow_native_children(st);
    for (auto& member : tree) {
        if (!member->gone) detail::send(member->hwnd, WM_DESTROY, 0, 0);
    }
    finish(st, *tree.front());
    // The owner is looked up again because the handlers have run since. It is activated only if it
    // is still there, visible and enabled, and no handler has made another window active in the
    // meantime.
    if (detail::window* owner = detail::live(hand_back); owner && !owner->destroying &&
                                                         (owner->style & WS_VISIBLE) &&
                                                         !(owner->style & WS_DISABLED) && !st.active)
        SetActiveWindow(hand_back);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    return hwnd && platform::is_window(detail::to_handle(hwnd)) ? TRUE : FALSE;
}

HWND GetParent(HWND hwnd) {
    detail::window* w = detail::live(hwnd);
    return w && w->parent ? w->parent->hwnd : nullptr;
}

// Null is both the failure answer and the former parent of a top-level window, so a caller has to
// tell them apart by other means. A window cannot go under itself or its own descendant: that
// would make a cycle, and the parent walk in GetAncestor would not end. The style bits are left as
// they are, and any owner is dropped.
HWND SetParent(HWND hwnd, HWND new_parent) {
    detail::window* w = detail::live(hwnd);
    detail::window* np = new_parent ? detail::live(new_parent) : nullptr;
    if (!w || w->destroying || w->message_only || (new_parent && (!np || np == w || np->destroying ||
                                                                   np->message_only || detail::is_descendant(*w, *np)))) {
        SetLastError(EINVAL);
        return nullptr;
    }
    detail::thread_state& st = detail::state();
    detail::window* old = w->parent;
    const HWND old_parent = old ? old->hwnd : nullptr;
    if (old == np) return old_parent;
    if (old) {
        // The old parent has to repaint the area the child covered.
        RECT area = w->rect;
        InvalidateRect(old->hwnd, &area, TRUE);
        std::erase(old->children, w);
    } else if (std::erase(st.top_levels, w) > 0) {
        st.backend().top_level_gone(w->hwnd);
    }
    w->parent = np;
    w->owner = nullptr;
    if (np) {
        // A moved child goes to the top of its new siblings, unlike a newly created one, which
        // goes to the bottom.
        np->children.insert(np->children.begin(), w);
    } else {
        w->desktop_frame = st.backend().frames(w->style, w->ex_style, w->frame_extents);
        st.top_levels.insert(st.top_levels.begin(), w);
        detail::keep_topmost_band(st);
        detail::tell_backend(st, *w);
    }
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    if (!st.native_children.empty()) detail::follow_native_children(st);
    return old_parent;
}

BOOL SetLayeredWindowAttributes(HWND hwnd, DWORD key, BYTE alpha, DWORD flags) {
    detail::window* w = detail::live(hwnd);
    if (!w || !(w->ex_style & WS_EX_LAYERED) || flags == 0 || (flags & ~(LWA_COLORKEY | LWA_ALPHA)) != 0)
        return FALSE;
    // Both settings are replaced by each call: one with LWA_COLORKEY alone puts the alpha back to
    // 255, one with LWA_ALPHA alone clears the key. The mask keeps 24 bits, so a real key such as
    // 0x102030 can never equal -1, which stands for no key.
    w->color_key = (flags & LWA_COLORKEY) ? static_cast<int64_t>(key & 0xFFFFFF) : -1;
    w->layered_alpha = (flags & LWA_ALPHA) ? alpha : 255;
    // The window is painted by its messages again.
    if (w->layered_pixels) {
        w->layered_pixels = false;
        w->per_pixel_alpha = false;
        detail::invalidate(*w, nullptr, true, true, true);
    }
    // The desktop shows the change at once; the pixels are the same.
    if (!w->parent) detail::state().backend().layering_changed(hwnd);
    return TRUE;
}

// Lists the calling thread's windows, whatever thread number is passed. FALSE means that fn is
// null or stopped the walk; a thread with no window state gives TRUE without a call. Each handle
// is tested again before its turn, since an earlier call may have destroyed it.
BOOL EnumThreadWindows(DWORD, WNDENUMPROC fn, LPARAM param) {
    if (!fn) return FALSE;
    detail::thread_state* st = detail::state_if_any();
    if (!st) return TRUE;
    // A copy: fn may make or destroy windows.
    std::vector<HWND> tops;
    for (detail::window* w : st->top_levels)
        if (!w->gone && !w->message_only) tops.push_back(w->hwnd);
    for (HWND hwnd : tops)
        if (IsWindow(hwnd) && !fn(hwnd, param)) return FALSE;
    return TRUE;
}

HWND GetWindow(HWND hwnd, UINT relation) {
    detail::window* w = detail::live(hwnd);
    if (!w) return nullptr;
    if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front()->hwnd;
    if (relation == GW_OWNER) return w->owner && detail::live(w->owner) ? w->owner : nullptr;
    if (w->message_only || (relation != GW_HWNDNEXT && relation != GW_HWNDPREV)) return nullptr;
    // Top-level windows are each other's neighbours in the thread's order.
    const std::vector<detail::window*>& siblings =
        w->parent ? w->parent->children : detail::state().top_levels;
    auto it = std::find(siblings.begin(), siblings.end(), w);
    if (it == siblings.end()) return nullptr;
    if (relation == GW_HWNDPREV) return it == siblings.begin() ? nullptr : (*(it - 1))->hwnd;
    return it + 1 == siblings.end() ? nullptr : (*(it + 1))->hwnd;
}

// GA_PARENT and GA_ROOT follow containment only. GA_ROOTOWNER goes on from the root to its owner,
// from there to that owner's root, and so on until a root has no live owner.
HWND GetAncestor(HWND hwnd, UINT flags) {
    detail::window* w = detail::live(hwnd);
    if (!w) return nullptr;
    if (flags == GA_PARENT) return w->parent ? w->parent->hwnd : nullptr;
    if (flags != GA_ROOT && flags != GA_ROOTOWNER) return nullptr;
    while (w->parent)
        w = w->parent;
    if (flags == GA_ROOT) return w->hwnd;
    // Owners form no cycle when made, but a bound keeps a corrupt chain
    // from hanging the caller.
    for (int depth = 0; depth < 256; ++depth) {
        detail::window* owner = w->owner ? detail::live(w->owner) : nullptr;
        if (!owner) break;
        w = owner;
        while (w->parent)
            w = w->parent;
    }
    return w->hwnd;
}

// The answer to messages a procedure does not handle. Help, wheel, command and context menu
// requests climb by being sent to the parent, whose procedure may handle them or come back here
// for the next step up; at the top they end. A sent message may destroy the window, so w must be
// looked up again before use after one.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    detail::window* w = detail::live(hwnd);
    if (!w) return 0;
    switch (msg) {
    case WM_RBUTTONUP: {
        POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        ClientToScreen(hwnd, &p);
        SendMessage(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(p.x, p.y));
        return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (wparam == VK_F10 && GetKeyState(VK_SHIFT) < 0) {
            SendMessage(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), -1);
        }
        return 0;
    case WM_KEYF1: {
        HELPINFO help;
        help.iCtrlId = static_cast<int>(GetWindowLongPtr(hwnd, GWLP_ID));
        help.hItemHandle = hwnd;
        GetCursorPos(&help.MousePos);
        SendMessage(hwnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
        return 0;
    }
    case WM_HELP:
        // A child that gives no help lets its parent give it.
        if (w->parent) return SendMessage(w->parent->hwnd, WM_HELP, wparam, lparam);
        return TRUE;
    case WM_KEYUP:
        if (wparam == VK_APPS) SendMessage(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), -1);
        return 0;
    case WM_MOUSEWHEEL:
        // A child that does not scroll lets its parent do so.
        if (w->parent) return SendMessage(w->parent->hwnd, WM_MOUSEWHEEL, wparam, lparam);
        return 0;
    case WM_SETCURSOR: {
        // The parent may decide for its children; a window shows its class
        // cursor only for itself, the arrow outside client areas.
        if (w->parent && SendMessage(w->parent->hwnd, WM_SETCURSOR, wparam, lparam)) return TRUE;
        // When a child has passed the question up, wparam names the child, so the parent answers
        // FALSE here instead of setting its own class cursor over it.
        if (reinterpret_cast<HWND>(wparam) != hwnd) return FALSE;
        if (LOWORD(lparam) != HTCLIENT) {
            SetCursor(LoadCursor(nullptr, IDC_ARROW));
            return TRUE;
        }
        if (!w->cls->cursor) return FALSE;
        SetCursor(w->cls->cursor);
        return TRUE;
    }
    case WM_XBUTTONUP: {
        // The side buttons are the browser's back and forward commands, for
        // the window or, unhandled, its parents.
        const WORD which = HIWORD(wparam);
        // The command goes in the high word with bit 0x8000 set, and the key flags in the low one:
        // XBUTTON1 released with MK_CONTROL held gives the lParam 0x80010008.
        const WORD command = which == XBUTTON1 ? 1 : which == XBUTTON2 ? 2 : 0;
        if (command)
            SendMessage(hwnd, platform::WM_APPCOMMAND, reinterpret_cast<WPARAM>(hwnd),
                        MAKELPARAM(LOWORD(wparam), command | 0x8000)); // from the mouse
        return TRUE;
    }
    case platform::WM_APPCOMMAND:
        if (w->parent) return SendMessage(w->parent->hwnd, platform::WM_APPCOMMAND, wparam, lparam);
        return 0;
    case WM_CONTEXTMENU:
        // A child's request goes up to its parent.
        if (w->parent) return SendMessage(w->parent->hwnd, WM_CONTEXTMENU, wparam, lparam);
        return 0;
    case WM_NCCREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lparam);
        if (cs && cs->lpszName) w->text = cs->lpszName;
        // CreateWindowEx takes zero as a refusal, so a procedure that handles WM_NCCREATE must
        // pass it on or answer non-zero itself. Passing it on is also what stores the window's
        // name.
        return TRUE;
    }
    case WM_SETTEXT:
        w->text = lparam ? reinterpret_cast<const char*>(lparam) : "";
        // A top-level window's text is its title on the desktop.
        detail::tell_backend(detail::state(), *w);
        return TRUE;
    case WM_GETTEXT: {
        char* buffer = reinterpret_cast<char*>(lparam);
        if (!buffer || wparam == 0) return 0;
        // wparam is the buffer's full size, so one byte is set aside for the terminator. The
        // answer counts the bytes copied without it, and may be smaller than the room because a
        // character is never cut.
        const size_t n = utf8_prefix(w->text, wparam - 1);
        std::memcpy(buffer, w->text.data(), n);
        buffer[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(w->text.size());
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        // A class without a brush leaves the background alone.
        return detail::default_erase(hwnd, reinterpret_cast<HDC>(wparam), w->cls->background);
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
        return detail::default_window_pos(hwnd, msg, reinterpret_cast<WINDOWPOS*>(lparam));
    case WM_ACTIVATE:
        // The control that had the focus when the window lost the
        // activation has it again (after a dialog the window owns, or
        // another program, was in front).
        if (LOWORD(wparam) != WA_INACTIVE) {
            // The remembered handle is taken out and cleared in one step, so it serves a single
            // activation. It counts only if that window is still alive, inside this one, visible
            // and enabled; otherwise the window itself gets the focus.
            const detail::window* last = detail::live(std::exchange(w->last_focus, nullptr));
            const bool usable = last && !last->destroying && detail::is_descendant(*w, *last) &&
                                IsWindowVisible(last->hwnd) && IsWindowEnabled(last->hwnd);
            SetFocus(usable ? last->hwnd : hwnd);
        }
        return 0;
    case WM_MOUSEACTIVATE:
        if ((w->style & WS_CHILD) && w->parent) {
            // Any non-zero answer from an ancestor decides for the child. After a zero answer the
            // child is looked up again, because the parent's procedure may have destroyed it and
            // its extended style is read next.
            if (const LRESULT parent_answer = SendMessage(w->parent->hwnd, msg, wparam, lparam))
                return parent_answer;
            if (!detail::live(hwnd)) return MA_NOACTIVATE;
        }
        return (w->ex_style & WS_EX_NOACTIVATE) ? MA_NOACTIVATE : MA_ACTIVATE;
    case WM_NCPAINT:
        // The window's border, its own scroll bars and its menu bar, drawn
        // by the controls.
        if (detail::scroll_bar_proc proc = detail::get_scroll_bar_proc()) proc(hwnd, msg, wparam, lparam);
        if (detail::scroll_bar_proc proc = detail::get_menu_bar_proc(); proc && detail::live(hwnd))
            proc(hwnd, msg, wparam, lparam);
        return 0;
    case WM_NCHITTEST:
        return detail::default_hit_test(*w, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
    case WM_SYSCOMMAND:
        // The low four bits are masked off to find the command, as they hold the edge for SC_SIZE.
        // The WMSZ_ and HT edge codes run in the same order, so a shift converts them: 0xF008 is
        // SC_SIZE with edge 8, and 8 - 1 + 10 = 17, HTBOTTOMRIGHT. A SC_SIZE without a valid edge
        // does nothing.
        if ((wparam & 0xFFF0) == SC_MOVE) {
            detail::begin_size_move(hwnd, HTCAPTION, detail::state().backend().cursor_pos());
        } else if ((wparam & 0xFFF0) == SC_SIZE && (wparam & 0xF) >= WMSZ_LEFT &&
                   (wparam & 0xF) <= WMSZ_BOTTOMRIGHT) {
            detail::begin_size_move(hwnd,
                                    static_cast<int>(wparam & 0xF) - static_cast<int>(WMSZ_LEFT) + HTLEFT,
                                    detail::state().backend().cursor_pos());
        }
        return 0;
    case WM_NCMOUSEMOVE:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONUP:
    case WM_NCLBUTTONDBLCLK: {
        // A press on the caption or an edge moves or sizes the window;
        // other parts of the frame do nothing.
        const auto hit = static_cast<int>(static_cast<LONG_PTR>(wparam));
        if (hit == HTCAPTION || (hit >= HTLEFT && hit <= HTBOTTOMRIGHT)) {
            if (msg == WM_NCLBUTTONDOWN) {
                // From where the press was, not where the pointer is now.
                detail::begin_size_move(hwnd, hit, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
            }
            return 0;
        }
        // Negative codes are cast back to signed above for this test; they and a plain border have
        // no part that takes the mouse.
        if (hit == HTBORDER || hit < HTNOWHERE) return 0;
        // The mouse on the menu bar goes to the bar, on the window's own
        // scroll bars to them.
        if (wparam == HTMENU) {
            if (detail::scroll_bar_proc proc = detail::get_menu_bar_proc()) return proc(hwnd, msg, wparam, lparam);
            return 0;
        }
        if (detail::scroll_bar_proc proc = detail::get_scroll_bar_proc())
            return proc(hwnd, msg, wparam, lparam);
        return 0;
    }
    case WM_TIMER:
        if (wparam != detail::scroll_bar_timer_id) return 0;
        if (detail::scroll_bar_proc proc = detail::get_scroll_bar_proc())
            return proc(hwnd, msg, wparam, lparam);
        return 0;
    default:
        return 0;
    }
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
    detail::window* w = detail::live(hwnd);
    if (!w) return 0;
    switch (index) {
    case GWL_STYLE:
        return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(w->ex_style);
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_USERDATA:
        return w->user_data;
    case GWLP_ID:
        return w->id;
    default:
        // An index into the extra bytes must be a multiple of 8 and inside the slots; others read
        // as 0, which cannot be told from a stored 0.
        if (index >= 0 && index % 8 == 0 && static_cast<size_t>(index / 8) < w->extra.size())
            return w->extra[index / 8];
        return 0;
    }
}

// Returns the former value, or 0 for a dead window or an index that does not exist; in those cases
// nothing is stored.
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
    detail::window* w = detail::live(hwnd);
    if (!w) return 0;
    LONG_PTR old = 0;
    switch (index) {
    case GWL_STYLE:
        // No messages and no repaint, as callers expect; a top-level window that
        // appears or disappears this way still tells the backend.
        old = static_cast<LONG_PTR>(w->style);
        w->style = static_cast<DWORD>(value);
        if ((static_cast<DWORD>(old) ^ w->style) & WS_VISIBLE) {
            detail::thread_state& st = detail::state();
            detail::tell_backend(st, *w);
            if (!st.native_children.empty()) detail::follow_native_children(st);
        }
        break;
    case GWL_EXSTYLE: {
        // The window hears of the change first and may alter it, then hears
        // what it became. The plain style keeps its silent change.
        old = static_cast<LONG_PTR>(w->ex_style);
        STYLESTRUCT change{w->ex_style, static_cast<DWORD>(value)};
        detail::send(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(GWL_EXSTYLE), reinterpret_cast<LPARAM>(&change));
        // The procedure may have destroyed the window.
        w = detail::live(hwnd);
        if (!w) return old;
        // Read again, since the handler may have set the extended style itself during the first
        // message. WM_STYLECHANGED then reports the step that really happens here, while the
        // caller still gets the value from before both messages.
        change.styleOld = w->ex_style;
        w->ex_style = change.styleNew;
        detail::send(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(GWL_EXSTYLE), reinterpret_cast<LPARAM>(&change));
        break;
    }
    case GWLP_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        break;
    case GWLP_USERDATA:
        old = std::exchange(w->user_data, value);
        break;
    case GWLP_ID:
        old = std::exchange(w->id, value);
        break;
    default:
        if (index >= 0 && index % 8 == 0 && static_cast<size_t>(index / 8) < w->extra.size()) {
            old = std::exchange(w->extra[index / 8], value);
        }
        break;
    }
    return old;
}

// The procedure and id together name a subclass. Setting the same pair again replaces its data in
// place and keeps its position; an entry marked as removed does not match, so the pair is then
// added anew at the end.
BOOL SetWindowSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR ref_data) {
    detail::window* w = detail::live(hwnd);
    if (!w || !proc) return FALSE;
    for (auto& e : w->subclasses) {
        if (!e->removed && e->proc == proc && e->id == id) {
            e->ref_data = ref_data;
            return TRUE;
        }
    }
    w->subclasses.push_back(
        std::make_shared<detail::subclass_entry>(detail::subclass_entry{proc, id, ref_data}));
    return TRUE;
}

BOOL RemoveWindowSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR id) {
    detail::window* w = detail::live(hwnd);
    if (!w) return FALSE;
    for (auto it = w->subclasses.begin(); it != w->subclasses.end(); ++it) {
        if ((*it)->removed || (*it)->proc != proc || (*it)->id != id) continue;
        (*it)->removed = true;
        // While calls to the window are running, the entry is only marked, because erasing would
        // shift the list under them.
        if (w->calls == 0) w->subclasses.erase(it);
        return TRUE;
    }
    return FALSE;
}

BOOL SetWindowText(HWND hwnd, const char* text) {
    if (!detail::live(hwnd)) return FALSE;
    return detail::send(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

int GetWindowText(HWND hwnd, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    // Cleared first, so the caller has a valid empty string even when the window is dead or its
    // procedure writes nothing.
    buffer[0] = '\0';
    if (!detail::live(hwnd)) return 0;
    return static_cast<int>(
        detail::send(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetClassName(HWND hwnd, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    detail::window* w = detail::live(hwnd);
    if (!w || !w->cls) return 0;
    const std::string& name = w->cls->name;
    const size_t n = std::min(name.size(), static_cast<size_t>(size - 1));
    name.copy(buffer, n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

int GetWindowTextLength(HWND hwnd) {
    if (!detail::live(hwnd)) return 0;
    return static_cast<int>(detail::send(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

std::string get_window_text(HWND hwnd) {
    const int length = GetWindowTextLength(hwnd);
    if (length <= 0) return {};
    // One byte more than the length leaves room for the terminator that WM_GETTEXT writes; the
    // resize then drops it and fits the string to the bytes really copied.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    text.resize(static_cast<size_t>(GetWindowText(hwnd, text.data(), length + 1)));
    return text;
}

namespace {

// Registered message and clipboard format numbers share one table.
struct registered_names {
    // One lock covers both maps and the counter, so that a number and its name appear together.
    std::mutex mutex; // guards numbers, names and next
    std::map<std::string, UINT> numbers;
    std::map<UINT, std::string> names; // as first registered
    UINT next = 0xC000;
};

registered_names& registered() {
    static registered_names r;
    return r;
}

} // namespace

// The same name in any ASCII case gives the same number for the life of the process. New numbers
// run from 0xC000 to 0xFFFF, 16384 in all; after that new names get 0, while known ones are still
// found because the lookup comes first. next is wider than 16 bits, so it stops at 0x10000 instead
// of wrapping.
UINT RegisterWindowMessage(const char* name) {
    if (!name || !*name) return 0;
    registered_names& r = registered();
    std::lock_guard<std::mutex> lock(r.mutex);
    const std::string key = ascii_lower(name);
    if (auto it = r.numbers.find(key); it != r.numbers.end()) return it->second;
    if (r.next > 0xFFFF) return 0;
    r.numbers.emplace(key, r.next);
    r.names.emplace(r.next, name);
    return r.next++;
}

namespace detail {

// The spelling is that of the first registration, not the lower-cased key. A number that was never
// given out yields an empty string.
std::string registered_name(UINT number) {
    registered_names& r = registered();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.names.find(number);
    return it == r.names.end() ? std::string() : it->second;
}

} // namespace detail

} // namespace ui
