// The keyboard_shortcut_service of the program: one static object answering
// both versions, over the shortcut table and its dispatch. Main thread.
#pragma once

#include "sdk/ui/keyboard_shortcut.h"

namespace tlyn_shell {

class keyboard_shortcut_service_impl : public keyboard_shortcut_service_v2 {
public:
    bool process_key_for_type(uint32_t type, const metadb_handle_list_t& items, uint32_t key) override;
    bool process_key_for_type_with_caller(uint32_t type, const metadb_handle_list_t& items, uint32_t key,
                                          const GUID& caller) override;
    bool describe_key_for_action(const GUID& command, const GUID& sub, zcl::string_base& out, uint32_t type,
                                 bool global_only) override;
    bool process_key(uint32_t key) override;
};

} // namespace tlyn_shell
