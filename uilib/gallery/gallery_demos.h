// The demonstration dialogs of the window layer and of this library, as a
// gallery shows them: each opened modeless in the state its demonstration
// leaves it in, on whatever backend the calling thread has (the desktop or
// headless), so that the two can be compared pixel for pixel.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/core/backend.h"
#include "platform/ui/core/types.h"

namespace uilib_gallery {

struct opened {
    ui::HWND dialog = nullptr;  // the top-level window; its client area is the picture
    ui::HWND edit = nullptr;    // the edit that takes typed text, or null
    std::shared_ptr<void> keep; // what the dialog needs while it lives
};

struct demo {
    const char* name;
    opened (*open)();
};

// Every demonstration, in the gallery's order. The window classes of the
// layer's controls must be registered.
const std::vector<demo>& demos();

// The client area of a top-level window as the layer painted it (from its
// backing store), and where it is on the screen; false when the backend
// keeps no pixels for it.
bool client_pixels(ui::HWND top, ui::backing_store& out, ui::POINT& at);

// Gives a message to the outermost dialog holding its window, for the
// keyboard's dialog navigation (Tab, arrows, access keys, Enter, Escape);
// true when the dialog took it, and it is not to be dispatched.
bool dialog_message(ui::MSG* m);

// Destroys the dialog, then what it needed.
void close(opened& o);

} // namespace uilib_gallery
