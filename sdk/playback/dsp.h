// DSPs: components that transform decoded audio on its way to the output.
// A DSP works on a dsp_chunk_list of audio chunks; it is made from a preset
// (the owner's GUID and opaque settings) by the DSP entry service of that
// owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/zcl/containers/bit_array.h"
#include "sdk/playback/audio_chunk.h"
#include "sdk/service/core_api.h"
#include "sdk/metadb/metadb_handle.h"
#include "sdk/service/service.h"

namespace tamberlyne_io {
class abort_callback;
}

// ---- Chunk lists -------------------------------------------------------------

// The chunks one DSP run works on, in play order. The interface's order of
// operations is fixed. Owned by the thread running the chain.
class dsp_chunk_list {
public:
    // Position 0.
    virtual std::size_t get_count() const = 0;
    // Position 1: the chunk, or null when index is out of range.
    virtual audio_chunk* get_item(std::size_t index) const = 0;
    // Position 2.
    virtual void remove_by_index(std::size_t index) = 0;
    // Position 3: removes the chunks whose bit is set; the rest keep their order.
    virtual void remove_mask(const zcl::bit_array& mask) = 0;
    // Position 4: an empty chunk (no samples, rate or channels) at
    // min(index, count), preferably one whose buffer is near hint_size samples.
    virtual audio_chunk* insert_item(std::size_t index, std::size_t hint_size = 0) = 0;

    // A copy of chunk's samples and format at the end.
    audio_chunk* add_chunk(const audio_chunk& chunk);
    void remove_all();
    // Removes every chunk that fails audio_chunk_is_valid, clearing it first,
    // and says so on the console once when any went.
    void remove_bad_chunks();
    // The sum of the chunks' durations in seconds.
    double get_duration() const;

protected:
    ~dsp_chunk_list() = default;
};

// The standard list. Chunk objects are never freed while the list lives:
// removal parks them in a recycle bin and insertion takes them back, so the
// steady state allocates nothing.
class dsp_chunk_list_impl final : public dsp_chunk_list {
public:
    dsp_chunk_list_impl() = default;
    dsp_chunk_list_impl(const dsp_chunk_list_impl&) = delete;
    dsp_chunk_list_impl& operator=(const dsp_chunk_list_impl&) = delete;
    ~dsp_chunk_list_impl() = default;

    std::size_t get_count() const override { return m_live.size(); }
    audio_chunk* get_item(std::size_t index) const override;
    void remove_by_index(std::size_t index) override;
    void remove_mask(const zcl::bit_array& mask) override;
    // Takes from the bin: with hint 0 the last parked chunk, otherwise the one
    // whose buffer size is nearest to the hint (first met on ties).
    audio_chunk* insert_item(std::size_t index, std::size_t hint_size = 0) override;

    std::size_t recycle_bin_size() const { return m_bin.size(); }

private:
    std::vector<std::unique_ptr<audio_chunk_impl>> m_live;
    std::vector<std::unique_ptr<audio_chunk_impl>> m_bin;
};

// Sum of the durations of all chunks.
double dsp_chunk_list_duration(const dsp_chunk_list& list);

// ---- Presets -----------------------------------------------------------------

// The settings of one DSP: the owner (the DSP entry that understands them)
// and its private bytes. A plain value.
class dsp_preset {
public:
    dsp_preset() = default;
    dsp_preset(const GUID& owner, const void* data, std::size_t size)
        : m_owner(owner),
          m_data(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}
    dsp_preset(const GUID& owner, std::vector<uint8_t> data) : m_owner(owner), m_data(std::move(data)) {}

    const GUID& get_owner() const { return m_owner; }
    void set_owner(const GUID& owner) { m_owner = owner; }
    const void* get_data() const { return m_data.data(); }
    std::size_t get_data_size() const { return m_data.size(); }
    void set_data(const void* data, std::size_t size) {
        m_data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    }
    const std::vector<uint8_t>& bytes() const { return m_data; }

    // Same owner, same size, same bytes.
    bool operator==(const dsp_preset& other) const {
        return m_owner == other.m_owner && m_data == other.m_data;
    }

private:
    GUID m_owner = zcl::guid_null;
    std::vector<uint8_t> m_data;
};

// ---- DSPs --------------------------------------------------------------------

// One DSP instance. Called from the one thread that runs its chain.
class dsp : public service_base {
    TAM_SERVICE_INTERFACE(dsp, service_base,
                          {0x1E5F7C3A, 0x9D4B, 0x4A15, {0x8C, 0x61, 0x2F, 0x0B, 0x7E, 0x93, 0xD4, 0x58}})
public:
    // Run flags.
    enum : uint32_t {
        // The list holds the last audio of the track.
        END_OF_TRACK = 1,
        // Push out everything held and reset.
        FLUSH = 2,
    };

    // Position 3: processes the list for track (may be empty); may change,
    // add, drop or hold back chunks. Throws what the DSP throws.
    virtual void run(dsp_chunk_list* list, const metadb_handle_ptr& track, uint32_t flags) = 0;
    // Position 4: drops all held audio and state.
    virtual void flush() = 0;
    // Position 5: seconds of audio held inside.
    virtual double get_latency() = 0;
    // Position 6: true when the DSP wants to see track boundaries unflushed.
    virtual bool need_track_change_mark() = 0;
};

// A DSP whose run can be cancelled.
class dsp_v2 : public dsp {
    TAM_SERVICE_INTERFACE(dsp_v2, dsp,
                          {0x9FB1DA49, 0xAF6F, 0x4FD2, {0x9C, 0x73, 0x48, 0xA8, 0xA1, 0x09, 0x00, 0x3B}})
public:
    // Position 7: run with a token; a set token ends it with exception_aborted.
    virtual void run_abortable(dsp_chunk_list* list, const metadb_handle_ptr& track, uint32_t flags,
                               tamberlyne_io::abort_callback& abort) = 0;
};

// A DSP that takes new settings while it runs, keeping the audio it holds.
class dsp_v3 : public dsp_v2 {
    TAM_SERVICE_INTERFACE(dsp_v3, dsp_v2,
                          {0x3743C03A, 0xAE20, 0x40E3, {0x90, 0xC5, 0x02, 0xFB, 0x60, 0x7F, 0xFA, 0xF9}})
public:
    // Position 8: switches to the preset's settings from the next run on;
    // false when the DSP cannot take them without being made anew.
    virtual bool apply_preset(const dsp_preset& preset) = 0;
};

// ---- DSP entries -------------------------------------------------------------

// The registered service of one kind of DSP. Any thread.
class dsp_entry : public service_base {
    TAM_SERVICE_INTERFACE(dsp_entry, service_base,
                          {0x0D048731, 0x8AA8, 0x4704, {0x8A, 0xD6, 0x18, 0x9E, 0x24, 0xD4, 0x8C, 0x88}})
public:
    // Position 3: replaces out with the name shown to the user.
    virtual void get_name(zcl::string_base& out) = 0;
    // Position 4: the preset of a newly added DSP; false when there is none.
    virtual bool get_default_preset(dsp_preset& out) = 0;
    // Position 5: a new instance for the preset; false when the preset is not
    // usable.
    virtual bool instantiate(service_ptr_t<dsp>& out, const dsp_preset& preset) = 0;
    // Position 6: the owner GUID of the presets it understands.
    virtual GUID get_guid() = 0;
    // Position 7: whether a configuration dialog exists.
    virtual bool have_config_popup() = 0;
    // Position 8: shows the modal configuration for preset; true when the
    // user accepted (preset then holds the edit).
    virtual bool show_config_popup(dsp_preset& preset, const core_window_handle& parent) = 0;
};

// Receives the edits of a configuration dialog.
class dsp_preset_edit_callback {
public:
    // Position 0: the preset as the user left it.
    virtual void on_preset_changed(const dsp_preset& preset) = 0;

protected:
    ~dsp_preset_edit_callback() = default;
};

// The other side of a configuration dialog that may stay open: it hands out
// the preset being edited, takes each edit and learns how the dialog ended.
// Main thread.
class dsp_preset_edit_callback_v2 : public service_base {
    TAM_SERVICE_INTERFACE(dsp_preset_edit_callback_v2, service_base,
                          {0x904173F6, 0x345E, 0x47D0, {0x88, 0x60, 0x63, 0xA2, 0xC9, 0xD0, 0x09, 0x52}})
public:
    // Position 3: the preset the dialog starts from.
    virtual void get_preset(dsp_preset& out) = 0;
    // Position 4: the preset as the user left it.
    virtual void set_preset(const dsp_preset& preset) = 0;
    // Position 5: the dialog closed; accepted when the user pressed OK.
    virtual void dsp_dialog_done(bool accepted) = 0;
};

// Entries whose configuration reports edits as they happen.
class dsp_entry_v2 : public dsp_entry {
    TAM_SERVICE_INTERFACE(dsp_entry_v2, dsp_entry,
                          {0x9EC5D45E, 0x10F5, 0x46A7, {0x95, 0x46, 0xF3, 0xAC, 0xEC, 0x68, 0xB1, 0x49}})
public:
    // Position 9: shows the configuration of preset; edits go to callback.
    // Throws zcl::exception_not_implemented when the entry has none.
    virtual void show_config_popup_v2(const dsp_preset& preset, const core_window_handle& parent,
                                      dsp_preset_edit_callback& callback) = 0;
};

// Entries that name a preset with its settings.
class dsp_entry_v3 : public dsp_entry_v2 {
    TAM_SERVICE_INTERFACE(dsp_entry_v3, dsp_entry_v2,
                          {0xB4D5A127, 0x5E59, 0x466D, {0x93, 0x6B, 0x39, 0x5E, 0xDF, 0xB9, 0x37, 0xA4}})
public:
    // Position 10: replaces out with the display name for this preset.
    virtual void get_display_name(const dsp_preset& preset, zcl::string_base& out) = 0;
    // Position 11: opens a configuration that stays open; the result keeps it
    // alive. Throws zcl::exception_not_implemented when the entry has none.
    virtual service_ptr show_config_v3(const core_window_handle& parent,
                                       dsp_preset_edit_callback_v2& callback) = 0;
};

// Entries whose instances take creation flags.
class dsp_entry_v4 : public dsp_entry_v3 {
    TAM_SERVICE_INTERFACE(dsp_entry_v4, dsp_entry_v3,
                          {0xF13A5CE9, 0xD6E8, 0x4AD8, {0x9E, 0xBA, 0x9D, 0x6A, 0x34, 0x84, 0x29, 0x61}})
public:
    // Position 12.
    virtual bool instantiate_ex(service_ptr_t<dsp>& out, const dsp_preset& preset, uint32_t flags) = 0;
};

class dsp_chain_config;

// Entries that offer ready-made presets: the user's list shows one row per
// preset in place of the entry.
class dsp_entry_preset_list : public dsp_entry {
    TAM_SERVICE_INTERFACE(dsp_entry_preset_list, dsp_entry,
                          {0x7325E6CE, 0x945B, 0x4F58, {0xA7, 0x62, 0xFC, 0xA1, 0x38, 0x4C, 0xE5, 0xEB}})
public:
    // Position 9: out is emptied and receives the presets, one item each.
    virtual void get_ready_presets(dsp_chain_config& out) = 0;
};

// The second registry of DSP entries (entries kept out of the user's lists).
class dsp_entry_hidden : public service_base {
    TAM_SERVICE_INTERFACE(dsp_entry_hidden, service_base,
                          {0xE3F0C95F, 0x7A0B, 0x48BC, {0x96, 0x58, 0x71, 0xA4, 0x69, 0x68, 0x88, 0x76}})
public:
    // Position 3.
    virtual bool instantiate(service_ptr_t<dsp>& out, const dsp_preset& preset) = 0;
    // Position 4.
    virtual GUID get_guid() = 0;
};

// A DSP entry that converts sample rates.
class resampler_entry : public dsp_entry {
    TAM_SERVICE_INTERFACE(resampler_entry, dsp_entry,
                          {0x3FEED4FC, 0xA400, 0x4A30, {0x8E, 0x73, 0xF0, 0xEC, 0xD1, 0x14, 0xD7, 0xE8}})
public:
    // Position 9: whether it converts source (0: any rate) to destination.
    virtual bool is_conversion_supported(unsigned source, unsigned destination) = 0;
    // Position 10: a preset converting to destination at a quality from 0.0
    // (fastest) to 1.0 (best); false when it cannot make one.
    virtual bool create_preset(dsp_preset& out, unsigned destination, float quality) = 0;
    // Position 11: higher is preferred.
    virtual float get_priority() = 0;
};

// The first DSP entry whose owner GUID is owner; false when none.
bool dsp_entry_find(service_ptr_t<dsp_entry>& out, const GUID& owner);
bool dsp_entry_hidden_find(service_ptr_t<dsp_entry_hidden>& out, const GUID& owner);
// An instance for the preset through its entry (with creation flags when they
// are not 0 and the entry takes them). False when no entry owns the preset or
// the entry made none.
bool dsp_entry_instantiate(service_ptr_t<dsp>& out, const dsp_preset& preset, uint32_t creation_flags = 0);
bool dsp_entry_hidden_instantiate(service_ptr_t<dsp>& out, const dsp_preset& preset);
// Replaces out with the preset's display name; false when no entry owns it.
bool dsp_preset_display_name(const dsp_preset& preset, zcl::string_base& out);
// Shows the configuration of the preset the callback hands out. A dialog
// that stays open is returned (it lives while the object does; the callback
// hears of its end); otherwise the modal configuration runs, an accepted
// result goes to the callback, the callback hears of the end, and the result
// is empty. Main thread.
service_ptr dsp_entry_show_config(dsp_entry& entry, const core_window_handle& parent,
                                  dsp_preset_edit_callback_v2& callback);
// The configuration of preset that reports edits as they happen, else the
// modal one on a copy (an accepted copy goes to callback). Returns whether
// the user accepted (true when the edits were reported as they happened).
bool dsp_entry_show_config_preset(dsp_entry& entry, const dsp_preset& preset, const core_window_handle& parent,
                                  dsp_preset_edit_callback& callback);
// Runs the DSP, giving it the token when it takes one.
void dsp_run_abortable(dsp& instance, dsp_chunk_list* list, const metadb_handle_ptr& track, uint32_t flags,
                       tamberlyne_io::abort_callback& abort);
// A resampler preset converting from source to destination (quality 0.0),
// from the resampler that the automatic resampler service chooses; false
// when none does. The fatal check when the service is missing.
bool dsp_preset_for(dsp_preset& out, uint32_t source, uint32_t destination);
