// Opening cairo and pango on first use.
#include "platform/ui/gdi/painting_api.h"

namespace ui {

const painting_api& painting() {
    static const painting_api api;
    api.library.check();
    return api;
}

} // namespace ui
