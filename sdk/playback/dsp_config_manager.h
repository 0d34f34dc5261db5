// The user's DSP chain and named chain presets, and the notification every
// interested component gets when the active chain changes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/zcl/stringLite.h"
#include "sdk/playback/dsp_chain_config.h"
#include "sdk/service/service.h"

namespace platform {
struct window_handle;
}

// The one service of its class. Operations run on the main thread; a call
// from another thread is the fatal check "core_api::ensure_main_thread"
// (is_live_dsp_active excepted).
class dsp_config_manager : public service_base {
    TAM_SERVICE_INTERFACE(dsp_config_manager, service_base,
                          {0xEE65D408, 0x70D6, 0x40F6, {0x94, 0x0D, 0xD9, 0xF5, 0x37, 0xF1, 0xBE, 0xF1}})
public:
    // Position 3: out receives the active chain (names from the installed
    // DSPs).
    virtual void get_chain(dsp_chain_config& out) = 0;
    // Position 4: makes the chain active, saves and announces it.
    virtual void set_chain(const dsp_chain_config& chain) = 0;
    // Position 5: the modal chain editor on chain; true when the user
    // accepted (chain then holds the edit).
    virtual bool configure_popup(dsp_chain_config& chain, const platform::window_handle& parent,
                                 const char* title) = 0;
    // Position 6: an embedded chain editor as a child of parent.
    virtual platform::window_handle configure_embedded(const dsp_chain_config& chain,
                                                       const platform::window_handle& parent, int id,
                                                       bool from_modal) = 0;
    // Position 7: the chain an embedded editor holds.
    virtual void retrieve_embedded(const platform::window_handle& editor, dsp_chain_config& out) = 0;
    // Position 8: replaces the chain an embedded editor holds.
    virtual void change_embedded(const platform::window_handle& editor, const dsp_chain_config& chain) = 0;

    static service_ptr_t<dsp_config_manager> get() { return service_get_checked<dsp_config_manager>(); }
};

class dsp_config_manager_v2 : public dsp_config_manager {
    TAM_SERVICE_INTERFACE(dsp_config_manager_v2, dsp_config_manager,
                          {0x660C3FDB, 0x16D5, 0x49D5, {0x87, 0xEC, 0x98, 0x76, 0x6D, 0x67, 0x26, 0x4F}})
public:
    // Position 9. The preset folder is listed on first use; listing errors
    // propagate as I/O exceptions.
    virtual std::size_t get_preset_count() = 0;
    // Position 10. An index at or past the count is the fatal check.
    virtual void get_preset_name(std::size_t index, zcl::string_base& out) = 0;
    // Position 11. An index past the count is the fatal check; an unreadable
    // preset gives an empty chain.
    virtual void get_preset_data(std::size_t index, dsp_chain_config& out) = 0;
    // Position 12. An index at or past the count activates an empty chain.
    virtual void select_preset(std::size_t index) = 0;
    // Position 13. The preset equal to the active chain, or -1.
    virtual std::ptrdiff_t get_selected_preset() = 0;
};

class dsp_config_manager_v3 : public dsp_config_manager_v2 {
    TAM_SERVICE_INTERFACE(dsp_config_manager_v3, dsp_config_manager_v2,
                          {0xC8043869, 0xA1A9, 0x4089, {0xA3, 0x83, 0x94, 0xD9, 0x3B, 0xDD, 0xBB, 0xC7}})
public:
    // Position 14: while the returned object lives, the chain counts as
    // being edited live.
    virtual service_ptr acquire_live_dsp() = 0;
    // Position 15. Any thread.
    virtual bool is_live_dsp_active() = 0;
};

// Told of every change of the active chain: synchronously, on the main
// thread, in registry order.
class dsp_config_callback : public service_base {
    TAM_SERVICE_INTERFACE(dsp_config_callback, service_base,
                          {0xF8F03D26, 0xC2DA, 0x47ED, {0x87, 0x48, 0x1D, 0xBA, 0xCB, 0xCE, 0xA5, 0x08}})
public:
    // Position 3.
    virtual void on_chain_changed(const dsp_chain_config& chain) = 0;
};
