#include "player/shell/ui/modal_dialog_state.h"

#include <algorithm>
#include <vector>

#include "platform/ui/core/input.h"
#include "player/shell/ui/message_box.h"
#include "sdk/ui/modal_dialog.h"

namespace tlyn_shell {

namespace {

// Innermost last. Main thread only, so no lock.
std::vector<message_box*>& running() {
    static std::vector<message_box*> boxes;
    return boxes;
}

class modal_dialog_state_impl : public modal_dialog_state {
public:
    bool can_create_new() override { return running().empty(); }
    void poke_existing() override {
        if (running().empty()) return;
        if (ui::HWND dialog = running().back()->dialog()) ui::SetFocus(dialog);
    }
};

service_factory_single_t<modal_dialog_state_impl> g_modal_dialog_state;

} // namespace

modal_box_scope::modal_box_scope(message_box& box) : m_box(box) {
    running().push_back(&box);
}

modal_box_scope::~modal_box_scope() {
    auto& boxes = running();
    boxes.erase(std::remove(boxes.begin(), boxes.end(), &m_box), boxes.end());
}

} // namespace tlyn_shell
