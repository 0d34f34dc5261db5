/*
 * Looks up the modal services anew on each call and treats a missing one as nothing being modal.
 */
#include "sdk/ui/modal_dialog.h"

#include <set>

bool modal_dialog_can_create_new() {
    service_ptr_t<modal_dialog_state> state;
    return !std_api_try_get(state) || state->can_create_new();
}

void modal_dialog_poke_existing() {
    service_ptr_t<modal_dialog_state> state;
    if (std_api_try_get(state)) state->poke_existing();
}

void ModalDialog_Switch(modal_dialog_record& record) {
    // The records of this module that have an entry. Main thread only.
    static std::set<const modal_dialog_record*> entered;
    service_ptr_t<modal_dialog_registry> registry;
    const bool found = std_api_try_get(registry);
    // erase returns 1 only for a record already entered, so calls on one record alternate between
    // enter and leave, even without the registry.
    if (entered.erase(&record)) {
        if (found) registry->leave(record.window);
    } else {
        entered.insert(&record);
        if (found) registry->enter(record.window);
    }
}
