// The installed option dialogs and the modal-dialog check they share.
#include "plugins/video/search/option_dialogs.h"

#include "sdk/ui/modal_dialog.h"

namespace ss {

namespace {
OptionDialogs* g_dialogs = nullptr; // main thread only
}

OptionDialogs* InstalledDialogs() {
    return g_dialogs;
}
void InstallDialogs(OptionDialogs* dialogs) {
    g_dialogs = dialogs;
}

bool ModalDialogMayOpen() {
    if (modal_dialog_can_create_new()) return true;
    modal_dialog_poke_existing();
    return false;
}

} // namespace ss
