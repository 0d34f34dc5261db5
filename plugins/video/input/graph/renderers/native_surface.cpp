// The canvas's native surface message.
#include "plugins/video/input/graph/renderers/native_surface.h"

#include "platform/ui/core/window.h"

namespace graph {

ui::UINT NativeSurfaceMessage() {
    static const ui::UINT message = ui::RegisterWindowMessage("tamberlyne video native surface");
    return message;
}

} // namespace graph
