// Whether a new modal dialog may open now: while one runs, operations that
// would put another window in front of it (opening a web page among them)
// wait or bring the running one forward instead; and how a dialog tells that
// it runs modal. The user-interface shell provides both services; without
// them nothing is modal.
#pragma once

#include "platform/ui/core/types.h"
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

// The dialogs that run modal, as they enter and leave. Entries nest: the
// latest one is the dialog poke_existing brings forward.
class modal_dialog_registry : public service_base {
    TAM_SERVICE_INTERFACE(modal_dialog_registry, service_base,
                          {0x3E0A51C4, 0x7D2B, 0x4C69, {0xA1, 0x58, 0x2F, 0x94, 0xC6, 0x0D, 0xE3, 0x7B}})
public:
    // Position 3. The dialog runs modal from now on. Main thread.
    virtual void enter(ui::HWND dialog) = 0;
    // Position 4. Ends the latest entry of the dialog; nothing when it has
    // none. Main thread.
    virtual void leave(ui::HWND dialog) = 0;
};

// What a dialog keeps of its entry in the registry; its owner sets the
// flags, ModalDialog_Switch reads only the window.
struct modal_dialog_record {
    ui::HWND window = nullptr;
    bool active = false;     // the entry stands
    bool registered = false; // the dialog took an entry once
};

// Enters the record's window into the registry when this record has no
// entry, else ends the entry; a record with an entry ends it before it
// goes. Nothing but the bookkeeping without the registry. Main thread.
void ModalDialog_Switch(modal_dialog_record& record);

// Marks the dialog as running modal for the scope's life. Main thread.
class modal_dialog_switch {
public:
    explicit modal_dialog_switch(ui::HWND dialog) : m_record{dialog, true, true} {
        ModalDialog_Switch(m_record);
    }
    ~modal_dialog_switch() {
        if (m_record.active) ModalDialog_Switch(m_record);
    }
    modal_dialog_switch(const modal_dialog_switch&) = delete;
    modal_dialog_switch& operator=(const modal_dialog_switch&) = delete;

private:
    modal_dialog_record m_record;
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
