// Opening GTK on first use.
#include "platform/ui/backend/gtk/gtk_api.h"

namespace ui::gtk {

const gtk_api& gt() {
    static const gtk_api api;
    return api;
}

} // namespace ui::gtk
