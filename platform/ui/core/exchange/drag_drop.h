// Drag and drop between windows: drop targets registered per window, and
// the modal loop of DoDragDrop that follows the mouse and the keys, asks the
// source whether to go on, tells the targets under the pointer and drops.
// One drag at a time per process. Threads: a thread with a message loop, as
// windows are (std::logic_error otherwise).
#pragma once

#include <functional>

#include "platform/ui/core/exchange/data_object.h"

namespace ui {

inline constexpr DWORD DROPEFFECT_NONE = 0;
inline constexpr DWORD DROPEFFECT_COPY = 1;
inline constexpr DWORD DROPEFFECT_MOVE = 2;
inline constexpr DWORD DROPEFFECT_LINK = 4;

inline constexpr HRESULT DRAGDROP_S_DROP = 0x00040100;
inline constexpr HRESULT DRAGDROP_S_CANCEL = 0x00040101;
inline constexpr HRESULT DRAGDROP_S_USEDEFAULTCURSORS = 0x00040102;
inline constexpr HRESULT DRAGDROP_E_NOTREGISTERED = static_cast<HRESULT>(0x80040100);
inline constexpr HRESULT DRAGDROP_E_ALREADYREGISTERED = static_cast<HRESULT>(0x80040101);
inline constexpr HRESULT DRAGDROP_E_INVALIDHWND = static_cast<HRESULT>(0x80040102);

// A point in screen coordinates.
struct POINTL {
    LONG x = 0;
    LONG y = 0;
};

// What a window does with data dragged over it. key_state holds the MK_
// flags; effect comes in as the effects the source allows and goes out as
// the one the target would perform (DROPEFFECT_NONE: not here).
class IDropTarget : public IUnknown {
public:
    virtual HRESULT DragEnter(IDataObject* data, DWORD key_state, POINTL pt, DWORD* effect) = 0;
    virtual HRESULT DragOver(DWORD key_state, POINTL pt, DWORD* effect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT Drop(IDataObject* data, DWORD key_state, POINTL pt, DWORD* effect) = 0;
};
inline constexpr IID IID_IDropTarget{0x7a6d0000, 0x0005, 0x4c00, {0x80, 0, 0, 0, 0, 0, 0, 0x05}};

// The side that started the drag.
class IDropSource : public IUnknown {
public:
    // After each move, key or button: S_OK goes on, DRAGDROP_S_DROP drops,
    // DRAGDROP_S_CANCEL ends without a drop.
    virtual HRESULT QueryContinueDrag(BOOL escape_pressed, DWORD key_state) = 0;
    // The effect the target under the pointer answered.
    virtual HRESULT GiveFeedback(DWORD effect) = 0;
};
inline constexpr IID IID_IDropSource{0x7a6d0000, 0x0006, 0x4c00, {0x80, 0, 0, 0, 0, 0, 0, 0x06}};

// Registers the window's drop target, holding a reference until
// RevokeDragDrop or the window's destruction. DRAGDROP_E_INVALIDHWND for a
// window that is not there, DRAGDROP_E_ALREADYREGISTERED when it has one,
// E_INVALIDARG for a null target.
HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target);
// DRAGDROP_E_INVALIDHWND or DRAGDROP_E_NOTREGISTERED; a target revoked
// during a drag gets no further calls.
HRESULT RevokeDragDrop(HWND hwnd);

// Runs the drag until the source drops or cancels, handling the thread's
// other messages meanwhile. The target is the registered one of the window
// under the pointer or of its nearest ancestor. Enter, then Over at each
// move, key or button change, and Leave when the pointer leaves it; on
// DRAGDROP_S_DROP the target under the pointer gets Drop when it answered an
// effect, else Leave. Escape, a lost capture or the loop's end cancel.
// Returns DRAGDROP_S_DROP or DRAGDROP_S_CANCEL with *effect the effect
// performed (DROPEFFECT_NONE when none); E_INVALIDARG for null arguments;
// E_FAIL while another drag runs. The mouse wheel reaches the window under
// the pointer meanwhile. An exception from the source or a target ends the
// drag and passes to the caller.
HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD ok_effects, DWORD* effect);

// A drop made by another program onto one of our windows at a screen point
// (the window system's bridge, and the test driver, call it): enter, over
// and drop on the registered target there. Returns the effect performed;
// DROPEFFECT_NONE when no target is registered there or none was accepted.
DWORD drop_from_outside(POINT screen, IDataObject* data, DWORD effects, DWORD key_state = 0);

namespace detail {
// Called when a drag's loop waits for input and none is queued (the test
// driver, whose input never comes by itself). Owner thread.
void set_drag_idle_hook(std::function<void()> hook);
} // namespace detail

} // namespace ui
