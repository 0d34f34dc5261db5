// Accelerator tables as data, registered per module resource handle or made
// at run time, and their translation into WM_COMMAND. Owner thread of the
// window; tables themselves may be made and destroyed on any thread.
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
// A table made at run time from a copy of count entries; null for no entries,
// a count below 1 or above max_created_accelerators (last error EINVAL).
inline constexpr int max_created_accelerators = 1 << 20;
HACCEL CreateAcceleratorTable(const ACCEL* entries, int count);
// With null entries, the number of entries of the table; otherwise copies
// at most count of them and returns the number copied. 0 for a handle that
// names no table (destroyed, never issued) or a negative count. Loaded and
// created tables alike.
int CopyAcceleratorTable(HACCEL table, ACCEL* entries, int count);
// Frees a created table: its handle names nothing afterwards. A loaded
// table is left as it is (TRUE); FALSE for a handle that names no table.
BOOL DestroyAcceleratorTable(HACCEL table);

// For a key message (WM_KEYDOWN, WM_SYSKEYDOWN) or a character (WM_CHAR)
// that an entry names, sends WM_COMMAND (high word 1, the command in the
// low word) to the window and returns TRUE; FALSE otherwise, and for a
// handle that names no table.
BOOL TranslateAccelerator(HWND hwnd, HACCEL table, const MSG* msg);

} // namespace ui
