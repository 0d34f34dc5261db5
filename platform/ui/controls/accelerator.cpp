/*
 * Keeps one process-wide registry of accelerator tables, those registered per module and those
 * built at run time, and turns key and character messages into WM_COMMAND. A handle is the address
 * of an AcceleratorTable, so the functions that receive one look the address up under the
 * registry's mutex before reading through it. Loading and creating hand such addresses out;
 * destroying withdraws only created ones. Translation holds the lock just long enough to copy the
 * entries and sends the command after releasing it.
 */
#include "platform/ui/controls/accelerator.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/last_error.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"

namespace ui {

namespace {

// A table made at run time: its entries, and the table that views them,
// whose address is the handle.
struct created_table {
    std::vector<ACCEL> entries;
    // Its span points into the vector above, which must not be resized or reassigned once the
    // handle is out.
    AcceleratorTable table;
};

struct registry {
    std::mutex mutex; // guards both maps: handles are checked on every translation
    // These tables are borrowed: the caller's object must stay alive after registration, as no
    // function here takes it out again.
    std::map<std::pair<HINSTANCE, int>, const AcceleratorTable*> tables;
    // The key is the address of the table inside the value; owning it through a pointer keeps that
    // address fixed while the map changes.
    std::map<const AcceleratorTable*, std::unique_ptr<created_table>> created;
};

registry& tables() {
    static registry r;
    return r;
}

// Whether the handle names a table now; under the registry's lock.
bool known(const registry& r, const AcceleratorTable* table) {
    // Only addresses are compared, so a stale handle is not read through here.
    if (r.created.count(table)) return true;
    return std::any_of(r.tables.begin(), r.tables.end(), [&](const auto& t) { return t.second == table; });
}

bool held(int vk) {
    // The high bit of the key state means down, which makes the value negative.
    return GetKeyState(vk) < 0;
}

} // namespace

BOOL register_accelerators(HINSTANCE module, const AcceleratorTable* table) {
    if (!table) return FALSE;
    registry& r = tables();
    std::lock_guard lock(r.mutex);
    // For a duplicate module and id, emplace keeps the first table and reports failure.
    return r.tables.emplace(std::pair{module, table->id}, table).second ? TRUE : FALSE;
}

HACCEL LoadAccelerators(HINSTANCE module, int id) {
    registry& r = tables();
    std::lock_guard lock(r.mutex);
    auto it = r.tables.find({module, id});
    return it == r.tables.end() ? nullptr : reinterpret_cast<HACCEL>(it->second);
}

HACCEL CreateAcceleratorTable(const ACCEL* entries, int count) {
    if (!entries || count < 1 || count > max_created_accelerators) {
        SetLastError(EINVAL);
        return nullptr;
    }
    auto made = std::make_unique<created_table>();
    made->entries.assign(entries, entries + count);
    made->table.entries = made->entries;
    const AcceleratorTable* handle = &made->table;
    registry& r = tables();
    std::lock_guard lock(r.mutex);
    // Moving the pointer leaves the table where it is, so the handle taken above stays valid.
    r.created.emplace(handle, std::move(made));
    return reinterpret_cast<HACCEL>(handle);
}

int CopyAcceleratorTable(HACCEL handle, ACCEL* entries, int count) {
    const auto* table = reinterpret_cast<const AcceleratorTable*>(handle);
    registry& r = tables();
    std::lock_guard lock(r.mutex);
    if (!handle || !known(r, table)) return 0;
    const int size = static_cast<int>(table->entries.size());
    if (!entries) return size;
    if (count < 0) return 0;
    const int n = std::min(size, count);
    std::copy_n(table->entries.begin(), n, entries);
    return n;
}

BOOL DestroyAcceleratorTable(HACCEL handle) {
    const auto* table = reinterpret_cast<const AcceleratorTable*>(handle);
    registry& r = tables();
    std::lock_guard lock(r.mutex);
    if (r.created.erase(table)) return TRUE;
    return handle && known(r, table) ? TRUE : FALSE;
}

BOOL TranslateAccelerator(HWND hwnd, HACCEL handle, const MSG* msg) {
    if (!handle || !msg || !IsWindow(hwnd)) return FALSE;
    const auto* table = reinterpret_cast<const AcceleratorTable*>(handle);
    const bool key = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
    if (!key && msg->message != WM_CHAR) return FALSE;
    // The entries are copied out, so that a command whose handler destroys
    // the table (or another thread doing so) cannot pull them away mid-walk.
    std::vector<ACCEL> entries;
    {
        registry& r = tables();
        std::lock_guard lock(r.mutex);
        if (!known(r, table)) return FALSE;
        entries.assign(table->entries.begin(), table->entries.end());
    }
    for (const ACCEL& a : entries) {
        bool match = false;
        if (a.fVirt & FVIRTKEY) {
            // Modifiers must agree both ways: an entry with FVIRTKEY and FCONTROL (0x09) matches
            // with Ctrl down, but not with Ctrl and Shift down.
            match = key && msg->wParam == a.key && held(VK_CONTROL) == ((a.fVirt & FCONTROL) != 0) &&
                    held(VK_SHIFT) == ((a.fVirt & FSHIFT) != 0) && held(VK_MENU) == ((a.fVirt & FALT) != 0);
        } else {
            match = msg->message == WM_CHAR && msg->wParam == a.key;
        }
        if (match) {
            // The first matching entry wins, and the result is TRUE whatever the handler answers.
            SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
            return TRUE;
        }
    }
    return FALSE;
}

} // namespace ui
