// The user's choice of audio stream in files that hold several: kept in the
// configuration store per decoder and path, handed to decoders through the
// stream_choice_store service, and set from the "Select audio stream"
// context-menu command.
#pragma once

#include <cstdint>

#include "sdk/ui/contextmenu.h"
#include "sdk/playback/stream_choice.h"

namespace tlyn_playback {

// One static object; counting does nothing. Its query also answers the
// store's older class.
class stream_choice_store_impl final : public stream_choice_store {
public:
    // The registered instance.
    static stream_choice_store_impl& program();

    // Absent settings and negative values read -1.
    int32_t get_choice(const GUID& decoder, const char* path) override;
    void set_choice(const GUID& decoder, const char* path, int32_t index) override;
    int add_ref() noexcept override { return 1; }
    int release() noexcept override { return 1; }
    bool service_query(service_ptr& out, const GUID& guid) override;
};

// Reads the file's info again on the CPU pool and commits it to the track
// database from the main thread. Failures are dropped.
void stream_choice_reload(const char* path);

// The "Select audio stream" command: shown for up to 100 tracks of one path
// that a decoder naming itself through input_stream_selector claims.
class stream_choice_command : public contextmenu_item_simple {
public:
    static constexpr GUID command_guid = {
        0x478795E3, 0xC1F4, 0x49A3, {0xB2, 0x9E, 0xD4, 0x95, 0x4F, 0x04, 0xAE, 0x14}};

    uint32_t item_count() override { return 1; }
    GUID item_guid(uint32_t) override { return command_guid; }
    void item_name(uint32_t, zcl::string_base& out) override { out.set_bounded("Select audio stream"); }
    void item_default_path(uint32_t, zcl::string_base& out) override { out.set_bounded(""); }
    bool item_description(uint32_t, zcl::string_base& out) override;
    bool context_get_display(uint32_t index, const metadb_handle_list_t& tracks, zcl::string_base& label,
                             uint32_t& flags, const GUID& caller) override;
    void context_command(uint32_t index, const metadb_handle_list_t& tracks, const GUID& caller) override;

    // The enabling rule on its own.
    static bool applies_to(const metadb_handle_list_t& tracks);
};

} // namespace tlyn_playback
