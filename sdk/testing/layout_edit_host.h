// The recording layout host in layout editing, as a host with an edit mode
// behaves: a right click that an instance leaves to the host reaches the
// host's layout frame (its parent), which asks the instance whether it has
// a layout-edit menu, shows it with command ids from 1 at the click (the
// window's centre for the keyboard) and runs the chosen item. The frame
// knows the instances made in it through make(). Header only; main thread.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "sdk/testing/recording_element_host.h"

namespace tam_testing {

class layout_edit_host : public recording_element_host {
public:
    // The layout frame: a shown top-level window of the size.
    ui::HWND make_frame(int width, int height) {
        static const bool registered = [] {
            ui::WNDCLASS wc;
            wc.lpfnWndProc = &frame_proc;
            wc.lpszClassName = "layout edit host frame";
            return ui::RegisterClass(&wc) != 0;
        }();
        (void)registered;
        ui::HWND frame = ui::CreateWindowEx(0, "layout edit host frame", "Layout", ui::WS_POPUP | ui::WS_VISIBLE, 0,
                                            0, width, height, nullptr, nullptr, nullptr, nullptr);
        ui::SetWindowLongPtr(frame, ui::GWLP_USERDATA, reinterpret_cast<ui::LONG_PTR>(this));
        return frame;
    }
    // An instance in the frame, known to it until forget().
    ui_element_instance::ptr make(ui_element& element, ui::HWND frame, const std::vector<uint8_t>* blob = nullptr,
                                  int width = 300, int height = 200) {
        ui_element_instance::ptr instance = create(element, frame, blob, width, height);
        placed.push_back(instance.get_ptr());
        return instance;
    }
    void forget(ui_element_instance* instance) {
        placed.erase(std::remove(placed.begin(), placed.end(), instance), placed.end());
    }

    // The edit menus the frame opened, by the instance they were for.
    std::vector<ui_element_instance*> menus_opened;

private:
    static ui::LRESULT frame_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        auto* self = reinterpret_cast<layout_edit_host*>(ui::GetWindowLongPtr(hwnd, ui::GWLP_USERDATA));
        if (msg == ui::WM_CONTEXTMENU && self) {
            self->right_click(reinterpret_cast<ui::HWND>(wparam), lparam, hwnd);
            return 0;
        }
        return ui::DefWindowProc(hwnd, msg, wparam, lparam);
    }

    void right_click(ui::HWND from, ui::LPARAM lparam, ui::HWND frame) {
        if (!edit_mode) return;
        ui_element_instance* instance = nullptr;
        for (ui_element_instance* candidate : placed)
            for (ui::HWND w = from; w && !instance; w = ui::GetParent(w))
                if (w == candidate->get_wnd()) instance = candidate;
        if (!instance || !instance->edit_mode_context_menu_test()) return;
        menus_opened.push_back(instance);
        ui::POINT at{static_cast<short>(lparam & 0xFFFF), static_cast<short>((lparam >> 16) & 0xFFFF)};
        if (at.x == -1 && at.y == -1) {
            ui::RECT r{};
            ui::GetWindowRect(instance->get_wnd(), &r);
            at = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        }
        ui::HMENU menu = ui::CreatePopupMenu();
        instance->edit_mode_context_menu_build(menu, 1);
        const int chosen =
            ui::TrackPopupMenu(menu, ui::TPM_RETURNCMD | ui::TPM_RIGHTBUTTON, at.x, at.y, 0, frame, nullptr);
        ui::DestroyMenu(menu);
        if (chosen > 0) instance->edit_mode_context_menu_command(static_cast<unsigned>(chosen), 1);
    }

    std::vector<ui_element_instance*> placed;
};

} // namespace tam_testing
