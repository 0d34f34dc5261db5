// Accelerator tables as data, registered per module resource handle, and
// their translation into WM_COMMAND. Owner thread of the window.
#pragma once

#include <span>

#include "platform/ui/core/types.h"

namespace ui {

inline constexpr BYTE FVIRTKEY = 0x01;
inline constexpr BYTE FSHIFT = 0x04;
inline constexpr BYTE FCONTROL = 0x08;
inline constexpr BYTE FALT = 0x10;

// With FVIRTKEY the key is a virtual key and the modifiers must be held
// exactly as given; without it the key is a character.
struct ACCEL {
    BYTE fVirt = 0;
    WORD key = 0;
    WORD cmd = 0;
};

struct AcceleratorTable {
    int id = 0;
    std::span<const ACCEL> entries;
};

struct accel_tag;
using HACCEL = const accel_tag*;

// Any thread. FALSE when the module already has a table with the id.
BOOL register_accelerators(HINSTANCE module, const AcceleratorTable* table);
// Null for an unknown table.
HACCEL LoadAccelerators(HINSTANCE module, int id);
// For a key message (WM_KEYDOWN, WM_SYSKEYDOWN) or a character (WM_CHAR)
// that an entry names, sends WM_COMMAND (high word 1, the command in the
// low word) to the window and returns TRUE; FALSE otherwise.
BOOL TranslateAccelerator(HWND hwnd, HACCEL table, const MSG* msg);

} // namespace ui
