// The canvas of a video window: the child control the renderer draws into,
// subclassed so that its messages reach the handlers registered with its
// message map (the renderer layers). A handler is offered only the message
// numbers some handler asked for, in registration order, on a copy of the
// list (a handler removed meanwhile is skipped), until one handles it.
// WM_DESTROY makes the map forget its window.
//
// Threads: the window's messages on the main thread; handlers are added and
// removed from the opening thread too. One recursive lock guards the map, so
// a handler may register or unregister from inside a message.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "platform/ui/core/types.h"
#include "plugins/video/input/graph/ds_player.h"

namespace zu::video {

class CCanvasWnd final : public graph::DsFrameMessageMap {
public:
    // The canvas control's number in its frame.
    static constexpr int kControlId = 2001;

    CCanvasWnd() = default;
    ~CCanvasWnd() override;
    CCanvasWnd(const CCanvasWnd&) = delete;
    CCanvasWnd& operator=(const CCanvasWnd&) = delete;

    // Takes the window's messages from now on; false when it has a window
    // already or window is none.
    bool SubclassWindow(ui::HWND window);
    ui::HWND Window();

    // DsFrameMessageMap
    void AddMessage(uint32_t message) override;
    // The canvas's window; 0 when the handler is registered already or the
    // canvas has no window (then nothing is registered).
    uintptr_t AddMessageMap(graph::DsMessageMap* map) override;
    void RemoveMessageMap(graph::DsMessageMap* map) override;

    // Offers the message to the handlers; true with *result when one took it.
    bool Dispatch(ui::HWND window, ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT* result);

private:
    static ui::LRESULT Procedure(ui::HWND window, ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam,
                                 ui::UINT_PTR id, ui::DWORD_PTR self);
    void Forget();

    std::recursive_mutex m_lock; // guards all below
    ui::HWND m_window = nullptr;
    std::set<uint32_t> m_messages;
    std::vector<graph::DsMessageMap*> m_handlers;
};

} // namespace zu::video
