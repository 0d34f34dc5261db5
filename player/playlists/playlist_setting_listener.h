// Hands setting changes to a playlist manager, so that its listeners hear of
// a new default display format. The program registers one over its manager.
#pragma once

#include "player/playlists/playlist_manager_impl.h"
#include "sdk/titleformat/titleformat_config.h"

class playlist_setting_listener : public config_change_listener {
public:
    explicit playlist_setting_listener(playlist_manager_impl& manager) : m_manager(manager) {}
    void on_setting_changed(const GUID& setting, const char*, const char*, std::size_t) override {
        m_manager.on_setting_changed(setting);
    }

private:
    playlist_manager_impl& m_manager;
};
