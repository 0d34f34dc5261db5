/*
 * Forwards each call of the registered service object to the free functions of the shortcut
 * dispatch, which do the table lookup and check the thread, so the object keeps no state.
 */
#include "player/shell/keyboard/keyboard_shortcut_service.h"

#include "player/shell/keyboard/shortcut_dispatch.h"

namespace tlyn_shell {

namespace {
service_factory_single_t<keyboard_shortcut_service_impl, keyboard_shortcut_service> g_factory;
} // namespace

bool keyboard_shortcut_service_impl::process_key_for_type(uint32_t type, const metadb_handle_list_t& items,
                                                          uint32_t key) {
    // This signature has no caller, so the null GUID stands in; it reaches only context commands,
    // since the other entry types ignore the caller.
    return shortcut_process_key_for_type(type, items, key, zcl::guid_null);
}

bool keyboard_shortcut_service_impl::process_key_for_type_with_caller(uint32_t type,
                                                                      const metadb_handle_list_t& items,
                                                                      uint32_t key, const GUID& caller) {
    return shortcut_process_key_for_type(type, items, key, caller);
}

bool keyboard_shortcut_service_impl::describe_key_for_action(const GUID& command, const GUID& sub,
                                                             zcl::string_base& out, uint32_t type,
                                                             bool global_only) {
    return shortcut_describe(command, sub, out, type, global_only);
}

// Takes no items: the dispatch fetches the selection itself, and only once a context entry matches
// the key.
bool keyboard_shortcut_service_impl::process_key(uint32_t key) {
    return shortcut_process_key(key);
}

} // namespace tlyn_shell
