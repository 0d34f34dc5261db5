// Whether a new modal dialog may open now: while one runs, operations that
// would put another window in front of it (opening a web page among them)
// wait or bring the running one forward instead. The user-interface shell
// provides the one service; without it nothing is modal.
#pragma once

#include "sdk/service/service.h"

class modal_dialog_state : public service_base {
    TAM_SERVICE_INTERFACE(modal_dialog_state, service_base,
                          {0xAF4F6F74, 0x85AE, 0x43E2, {0x84, 0x4E, 0x1C, 0xB8, 0x7D, 0xD0, 0xB8, 0x27}})
public:
    // Position 3. False while a modal dialog runs. Main thread.
    virtual bool can_create_new() = 0;
    // Position 4. Brings the running modal dialog to the front; nothing when
    // none runs. Main thread.
    virtual void poke_existing() = 0;
};

// can_create_new of the service; true without one. Main thread.
bool modal_dialog_can_create_new();
// poke_existing of the service; nothing without one. Main thread.
void modal_dialog_poke_existing();

// The helper library's names of the two calls.
inline bool ModalDialog_CanCreateNew() {
    return modal_dialog_can_create_new();
}
inline void ModalDialog_PokeExisting() {
    modal_dialog_poke_existing();
}
