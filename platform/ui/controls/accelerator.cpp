#include "platform/ui/controls/accelerator.h"

#include <map>
#include <mutex>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"

namespace ui {

namespace {

struct registry {
    std::mutex mutex;
    std::map<std::pair<HINSTANCE, int>, const AcceleratorTable*> tables;
};

registry& tables() {
    static registry r;
    return r;
}

bool held(int vk) {
    return GetKeyState(vk) < 0;
}

} // namespace

BOOL register_accelerators(HINSTANCE module, const AcceleratorTable* table) {
    if (!table) return FALSE;
    registry& r = tables();
    std::lock_guard lock(r.mutex);
    return r.tables.emplace(std::pair{module, table->id}, table).second ? TRUE : FALSE;
}

HACCEL LoadAccelerators(HINSTANCE module, int id) {
    registry& r = tables();
    std::lock_guard lock(r.mutex);
    auto it = r.tables.find({module, id});
    return it == r.tables.end() ? nullptr : reinterpret_cast<HACCEL>(it->second);
}

BOOL TranslateAccelerator(HWND hwnd, HACCEL handle, const MSG* msg) {
    if (!handle || !msg || !IsWindow(hwnd)) return FALSE;
    const auto* table = reinterpret_cast<const AcceleratorTable*>(handle);
    const bool key = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
    if (!key && msg->message != WM_CHAR) return FALSE;
    for (const ACCEL& a : table->entries) {
        bool match = false;
        if (a.fVirt & FVIRTKEY) {
            match = key && msg->wParam == a.key && held(VK_CONTROL) == ((a.fVirt & FCONTROL) != 0) &&
                    held(VK_SHIFT) == ((a.fVirt & FSHIFT) != 0) && held(VK_MENU) == ((a.fVirt & FALT) != 0);
        } else {
            match = msg->message == WM_CHAR && msg->wParam == a.key;
        }
        if (match) {
            SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
            return TRUE;
        }
    }
    return FALSE;
}

} // namespace ui
