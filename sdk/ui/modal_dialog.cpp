#include "sdk/ui/modal_dialog.h"

bool modal_dialog_can_create_new() {
    service_ptr_t<modal_dialog_state> state;
    return !std_api_try_get(state) || state->can_create_new();
}

void modal_dialog_poke_existing() {
    service_ptr_t<modal_dialog_state> state;
    if (std_api_try_get(state)) state->poke_existing();
}

void ModalDialog_Switch(modal_dialog_record& record) {
    service_ptr_t<modal_dialog_registry> registry;
    const bool found = std_api_try_get(registry);
    if (record.active) {
        if (found) registry->leave(record.window);
        record.active = false;
    } else {
        if (found) registry->enter(record.window);
        record.active = true;
    }
}
