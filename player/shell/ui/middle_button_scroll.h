// Middle-button auto-scrolling of a tree or list window: a middle click
// starts scrolling toward the pointer, faster the farther it is from where
// the click was, until the next click or the loss of the mouse capture.
// Owner thread of the window.
#pragma once

#include "platform/ui/core/types.h"

namespace tlyn_shell {

// Subclasses the window; the subclass goes with the window.
void attach_middle_button_scroll(ui::HWND window);

// The timer of a running scroll, and the pointer distance (pixels) inside
// which it stands still.
inline constexpr ui::UINT_PTR middle_button_scroll_timer = 0x4D425343;
inline constexpr int middle_button_scroll_dead_zone = 8;

} // namespace tlyn_shell
