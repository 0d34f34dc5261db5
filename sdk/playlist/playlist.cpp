#include "sdk/playlist/playlist.h"

#include "foundation/zcl/stringLite.h"
#include "foundation/zcl/utf8.h"

playlist_callback_impl_base::playlist_callback_impl_base(uint32_t flags)
    : m_manager(playlist_manager::get()) {
    m_manager->register_callback(this, flags);
}

// By the time this body runs the derived class is gone and calls through the
// object reach the empty operations above, so a notification the manager
// still delivers while it unregisters does no harm.
playlist_callback_impl_base::~playlist_callback_impl_base() {
    m_manager->unregister_callback(this);
}

playlist_manager_v7::ptr playlist_manager_v7::get() {
    playlist_manager_v7::ptr out;
    service_query_forced(out, playlist_manager::get());
    return out;
}

