// Drop target registrations and the modal loop of a drag.
#include "platform/ui/core/exchange/drag_drop.h"

#include <map>
#include <memory>
#include <stdexcept>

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
        throw std::logic_error("drag and drop is used on the thread of a message loop");
}

void forget_window(HWND hwnd);

// The registered targets, by window. Windows live on their own thread, so
// the map is per thread.
std::map<HWND, com_ptr<IDropTarget>>& targets() {
    thread_local std::map<HWND, com_ptr<IDropTarget>> t;
    static const bool observed = [] {
        detail::on_window_gone(forget_window);
        return true;
    }();
    (void)observed;
    return t;
}

void forget_window(HWND hwnd) {
    auto& t = targets();
    auto it = t.find(hwnd);
    if (it == t.end()) return;
    com_ptr<IDropTarget> gone = std::move(it->second);
    t.erase(it);
}

// The registered target of the window at the point or its nearest ancestor.
std::pair<HWND, com_ptr<IDropTarget>> target_at(POINT screen) {
    auto& t = targets();
    for (HWND w = WindowFromPoint(screen); w; w = GetParent(w))
        if (auto it = t.find(w); it != t.end()) return {w, it->second};
    return {nullptr, nullptr};
}

bool is_registered(HWND hwnd, IDropTarget* target) {
    auto& t = targets();
    auto it = t.find(hwnd);
    return it != t.end() && it->second.get() == target;
}

DWORD key_state() {
    DWORD k = 0;
    if (GetKeyState(VK_LBUTTON) < 0) k |= MK_LBUTTON;
    if (GetKeyState(VK_RBUTTON) < 0) k |= MK_RBUTTON;
    if (GetKeyState(VK_MBUTTON) < 0) k |= MK_MBUTTON;
    if (GetKeyState(VK_SHIFT) < 0) k |= MK_SHIFT;
    if (GetKeyState(VK_CONTROL) < 0) k |= MK_CONTROL;
    return k;
}

POINTL to_pointl(POINT p) {
    return POINTL{p.x, p.y};
}

const char* const tracker_class = "TamDragTracker";

// One drag: the pointer's target, its answer, and how the drag ended.
struct drag {
    com_ptr<IDataObject> data;
    com_ptr<IDropSource> source;
    DWORD ok_effects = 0;
    HWND over = nullptr;
    com_ptr<IDropTarget> target;
    DWORD effect = DROPEFFECT_NONE;
    bool escape = false;
    bool outside = false; // the window system carries the drag on to other programs
    HWND tracker = nullptr;
    std::shared_ptr<drag*> handle; // this drag while the window system carries it
    bool done = false;
    HRESULT result = DRAGDROP_S_CANCEL;
    DWORD performed = DROPEFFECT_NONE;

    // The target still stands: its window has it registered.
    bool target_alive() const { return target && is_registered(over, target.get()); }

    void leave() {
        com_ptr<IDropTarget> t = std::move(target);
        const bool alive = t && is_registered(over, t.get());
        over = nullptr;
        effect = DROPEFFECT_NONE;
        if (alive) t->DragLeave();
    }

    // Past every window of the program the window system carries the drag
    // on, to other programs; its end ends this drag.
    bool carry_outside() {
        if (outside) return true;
        leave();
        // The end may come after DoDragDrop returned (its loop quit): then
        // it finds nobody.
        handle = std::make_shared<drag*>(this);
        const HWND wake = tracker;
        outside = detail::state().backend().drag_outside(
            data.get(), ok_effects, [h = handle, kept = data, wake](HRESULT r, DWORD e) {
                drag* d = *h;
                if (!d || d->done) return;
                d->finish(r, e & d->ok_effects);
                PostMessage(wake, WM_NULL, 0, 0); // the drag's loop sees it is over
            });
        if (!outside) handle.reset();
        return outside;
    }

    void finish(HRESULT r, DWORD performed_effect) {
        done = true;
        result = r;
        performed = performed_effect;
    }

    // Asks the source, then tells the target under the pointer.
    void step(POINT screen) {
        if (done) return;
        const DWORD keys = key_state();
        const HRESULT go = source->QueryContinueDrag(escape ? TRUE : FALSE, keys);
        escape = false;
        if (go == DRAGDROP_S_CANCEL || (FAILED(go))) {
            leave();
            finish(DRAGDROP_S_CANCEL, DROPEFFECT_NONE);
            return;
        }
        if (target && !target_alive()) {
            // Its window went away, or it was revoked: no more calls.
            target = nullptr;
            over = nullptr;
            effect = DROPEFFECT_NONE;
        }
        if (go == DRAGDROP_S_DROP) {
            drop(screen, keys);
            return;
        }
        auto [hwnd, found] = target_at(screen);
        if (!found && !WindowFromPoint(screen) && carry_outside()) return;
        if (found.get() != target.get() || hwnd != over) {
            leave();
            if (found) {
                over = hwnd;
                target = found;
                DWORD e = ok_effects;
                if (FAILED(found->DragEnter(data.get(), keys, to_pointl(screen), &e))) e = DROPEFFECT_NONE;
                effect = target_alive() ? e & ok_effects : DROPEFFECT_NONE;
            }
        } else if (target) {
            DWORD e = ok_effects;
            if (FAILED(target->DragOver(keys, to_pointl(screen), &e))) e = DROPEFFECT_NONE;
            effect = target_alive() ? e & ok_effects : DROPEFFECT_NONE;
        }
        source->GiveFeedback(effect);
    }

    void drop(POINT screen, DWORD keys) {
        if (!target || effect == DROPEFFECT_NONE) {
            leave();
            finish(DRAGDROP_S_DROP, DROPEFFECT_NONE);
            return;
        }
        com_ptr<IDropTarget> t = std::move(target);
        over = nullptr;
        // Done before the call, so that a target that throws still ends the drag.
        finish(DRAGDROP_S_DROP, DROPEFFECT_NONE);
        DWORD e = effect;
        if (SUCCEEDED(t->Drop(data.get(), keys, to_pointl(screen), &e))) performed = e & ok_effects;
    }
};

thread_local drag* current = nullptr;
// The drag of the process: one at a time.
std::atomic<bool> dragging{false};
thread_local std::function<void()> idle_hook;

POINT message_point() {
    const DWORD pos = GetMessagePos();
    return POINT{GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
}

// Takes the mouse and the keys while the drag runs.
LRESULT tracker_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    drag* d = current;
    if (!d) return DefWindowProc(hwnd, msg, wparam, lparam);
    switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (wparam == VK_ESCAPE) d->escape = true;
        d->step(message_point());
        return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        d->step(message_point());
        return 0;
    case WM_MOUSEWHEEL:
        if (HWND under = WindowFromPoint(POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}))
            return SendMessage(under, msg, wparam, lparam);
        return 0;
    case WM_CAPTURECHANGED:
        if (!d->done && reinterpret_cast<HWND>(lparam) != hwnd) {
            d->leave();
            d->finish(DRAGDROP_S_CANCEL, DROPEFFECT_NONE);
        }
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wparam, lparam);
    }
}

HWND make_tracker() {
    static const bool registered = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = tracker_proc;
        wc.lpszClassName = tracker_class;
        RegisterClass(&wc);
        return true;
    }();
    (void)registered;
    return CreateWindowEx(0, tracker_class, "", WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                          nullptr);
}

// Undoes what a drag set up, however it ends.
struct drag_scope {
    drag& d;
    HWND tracker;
    drag* outer;
    ~drag_scope() {
        if (d.handle) *d.handle = nullptr;
        detail::thread_state& st = detail::state();
        if (st.key_target == tracker) st.key_target = nullptr;
        current = outer;
        if (!d.done) d.leave();
        if (GetCapture() == tracker) {
            d.done = true; // the capture change is ours
            ReleaseCapture();
        }
        DestroyWindow(tracker);
        dragging = false;
    }
};

} // namespace

HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target) {
    require_loop();
    if (!IsWindow(hwnd) || !detail::live(hwnd)) return DRAGDROP_E_INVALIDHWND;
    if (!target) return E_INVALIDARG;
    auto& t = targets();
    if (t.count(hwnd)) return DRAGDROP_E_ALREADYREGISTERED;
    t.emplace(hwnd, com_ptr<IDropTarget>(target));
    return S_OK;
}

HRESULT RevokeDragDrop(HWND hwnd) {
    require_loop();
    if (!IsWindow(hwnd) || !detail::live(hwnd)) return DRAGDROP_E_INVALIDHWND;
    auto& t = targets();
    auto it = t.find(hwnd);
    if (it == t.end()) return DRAGDROP_E_NOTREGISTERED;
    com_ptr<IDropTarget> gone = std::move(it->second);
    t.erase(it);
    return S_OK;
}

HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD ok_effects, DWORD* effect) {
    require_loop();
    if (!data || !source || !effect) return E_INVALIDARG;
    if (dragging.exchange(true)) return E_FAIL;
    drag d;
    d.data = com_ptr<IDataObject>(data);
    d.source = com_ptr<IDropSource>(source);
    d.ok_effects = ok_effects;
    HWND tracker = nullptr;
    try {
        tracker = make_tracker();
    } catch (...) {
        dragging = false;
        throw;
    }
    if (!tracker) {
        dragging = false;
        return E_FAIL;
    }
    d.tracker = tracker;
    drag_scope scope{d, tracker, current};
    current = &d;
    detail::thread_state& st = detail::state();
    SetCapture(tracker);
    st.key_target = tracker;
    // From where the message that started the drag left the pointer.
    d.step(message_point());
    bool idle_ran = false;
    MSG m;
    while (!d.done) {
        const detail::modal_turn turn = detail::modal_next(m, idle_hook, idle_ran);
        if (turn == detail::modal_turn::quit) break;
        if (turn == detail::modal_turn::idle) continue;
        idle_ran = false; // every wait of a drag is one the driver must answer
        DispatchMessage(&m);
    }
    *effect = d.done ? d.performed : DROPEFFECT_NONE;
    return d.done ? d.result : DRAGDROP_S_CANCEL;
}

DWORD drop_from_outside(POINT screen, IDataObject* data, DWORD effects, DWORD keys) {
    require_loop();
    if (!data) return DROPEFFECT_NONE;
    auto [hwnd, target] = target_at(screen);
    if (!target) return DROPEFFECT_NONE;
    const POINTL pt = to_pointl(screen);
    DWORD e = effects;
    if (FAILED(target->DragEnter(data, keys | MK_LBUTTON, pt, &e)) || !is_registered(hwnd, target.get()))
        return DROPEFFECT_NONE;
    e = effects;
    if (FAILED(target->DragOver(keys | MK_LBUTTON, pt, &e)) || !is_registered(hwnd, target.get()))
        return DROPEFFECT_NONE;
    if ((e & effects) == DROPEFFECT_NONE) {
        target->DragLeave();
        return DROPEFFECT_NONE;
    }
    e &= effects;
    if (FAILED(target->Drop(data, keys, pt, &e))) return DROPEFFECT_NONE;
    return e & effects;
}

namespace detail {
void set_drag_idle_hook(std::function<void()> hook) {
    idle_hook = std::move(hook);
}
} // namespace detail

} // namespace ui
