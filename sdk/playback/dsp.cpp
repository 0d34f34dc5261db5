#include "sdk/playback/dsp.h"

#include <cstdlib>

#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/stringLite.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/console.h"
#include "sdk/service/exceptions.h"

// ---- Chunk lists -------------------------------------------------------------

audio_chunk* dsp_chunk_list::add_chunk(const audio_chunk& chunk) {
    const std::size_t samples = chunk.get_sample_count() * chunk.get_channels();
    audio_chunk* item = insert_item(get_count(), samples);
    audio_chunk_set_data(*item, chunk.get_data(), chunk.get_sample_count(), chunk.get_format());
    return item;
}

void dsp_chunk_list::remove_all() {
    remove_mask(zcl::bit_array_true());
}

void dsp_chunk_list::remove_bad_chunks() {
    bool removed = false;
    std::size_t index = 0;
    while (index < get_count()) {
        audio_chunk* chunk = get_item(index);
        if (audio_chunk_is_valid(*chunk)) {
            ++index;
            continue;
        }
        chunk->reset();
        remove_by_index(index);
        removed = true;
    }
    if (removed) console_broadcast("one or more bad chunks removed from dsp chunk list");
}

double dsp_chunk_list::get_duration() const {
    double total = 0;
    for (std::size_t i = 0, n = get_count(); i < n; ++i)
        total += audio_chunk_duration(*get_item(i));
    return total;
}

double dsp_chunk_list_duration(const dsp_chunk_list& list) {
    return list.get_duration();
}

audio_chunk* dsp_chunk_list_impl::get_item(std::size_t index) const {
    return index < m_live.size() ? m_live[index].get() : nullptr;
}

void dsp_chunk_list_impl::remove_by_index(std::size_t index) {
    if (index >= m_live.size()) return;
    m_bin.push_back(std::move(m_live[index]));
    m_live.erase(m_live.begin() + std::ptrdiff_t(index));
}

void dsp_chunk_list_impl::remove_mask(const zcl::bit_array& mask) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_live.size(); ++i) {
        if (mask.get(i))
            m_bin.push_back(std::move(m_live[i]));
        else
            m_live[kept++] = std::move(m_live[i]);
    }
    m_live.resize(kept);
}

audio_chunk* dsp_chunk_list_impl::insert_item(std::size_t index, std::size_t hint_size) {
    std::unique_ptr<audio_chunk_impl> chunk;
    if (m_bin.empty()) {
        chunk = std::make_unique<audio_chunk_impl>();
    } else {
        std::size_t pick = m_bin.size() - 1;
        if (hint_size != 0) {
            std::size_t best_distance = SIZE_MAX;
            for (std::size_t i = 0; i < m_bin.size(); ++i) {
                const std::size_t size = m_bin[i]->get_data_size();
                const std::size_t distance = size > hint_size ? size - hint_size : hint_size - size;
                if (distance < best_distance) {
                    best_distance = distance;
                    pick = i;
                    if (distance == 0) break;
                }
            }
        }
        chunk = std::move(m_bin[pick]);
        m_bin.erase(m_bin.begin() + std::ptrdiff_t(pick));
    }
    // The buffer stays: keeping its memory is the point of the bin.
    chunk->set_sample_count(0);
    chunk->set_sample_rate(0);
    chunk->set_channels(0, 0);
    audio_chunk* item = chunk.get();
    const std::size_t at = std::min(index, m_live.size());
    m_live.insert(m_live.begin() + std::ptrdiff_t(at), std::move(chunk));
    return item;
}

// ---- DSP entries -------------------------------------------------------------

bool dsp_entry_find(service_ptr_t<dsp_entry>& out, const GUID& owner) {
    service_enum_t<dsp_entry> entries;
    service_ptr_t<dsp_entry> entry;
    while (entries.next(entry)) {
        if (entry->get_guid() == owner) {
            out = entry;
            return true;
        }
    }
    return false;
}

bool dsp_entry_hidden_find(service_ptr_t<dsp_entry_hidden>& out, const GUID& owner) {
    service_enum_t<dsp_entry_hidden> entries;
    service_ptr_t<dsp_entry_hidden> entry;
    while (entries.next(entry)) {
        if (entry->get_guid() == owner) {
            out = entry;
            return true;
        }
    }
    return false;
}

bool dsp_entry_instantiate(service_ptr_t<dsp>& out, const dsp_preset& preset, uint32_t creation_flags) {
    service_ptr_t<dsp_entry> entry;
    if (!dsp_entry_find(entry, preset.get_owner())) return false;
    if (creation_flags != 0) {
        service_ptr_t<dsp_entry_v4> v4;
        if (entry->service_query_t(v4)) return v4->instantiate_ex(out, preset, creation_flags);
    }
    return entry->instantiate(out, preset);
}

bool dsp_entry_hidden_instantiate(service_ptr_t<dsp>& out, const dsp_preset& preset) {
    service_ptr_t<dsp_entry_hidden> entry;
    if (!dsp_entry_hidden_find(entry, preset.get_owner())) return false;
    return entry->instantiate(out, preset);
}

bool dsp_preset_display_name(const dsp_preset& preset, zcl::string_base& out) {
    service_ptr_t<dsp_entry> entry;
    if (!dsp_entry_find(entry, preset.get_owner())) return false;
    service_ptr_t<dsp_entry_v3> v3;
    if (entry->service_query_t(v3))
        v3->get_display_name(preset, out);
    else
        entry->get_name(out);
    return true;
}

service_ptr dsp_entry_show_config(dsp_entry& entry, const core_window_handle& parent,
                                  dsp_preset_edit_callback_v2& callback) {
    service_ptr_t<dsp_entry_v3> v3;
    if (entry.service_query_t(v3)) {
        try {
            return v3->show_config_v3(parent, callback);
        } catch (const zcl::exception_not_implemented&) {
            // The entry names presets but has no dialog that stays open.
        }
    }
    struct forward final : dsp_preset_edit_callback {
        explicit forward(dsp_preset_edit_callback_v2& to) : to(to) {}
        void on_preset_changed(const dsp_preset& preset) override { to.set_preset(preset); }
        dsp_preset_edit_callback_v2& to;
    } relay(callback);
    dsp_preset preset;
    callback.get_preset(preset);
    const bool accepted = dsp_entry_show_config_preset(entry, preset, parent, relay);
    callback.dsp_dialog_done(accepted);
    return service_ptr();
}

bool dsp_entry_show_config_preset(dsp_entry& entry, const dsp_preset& preset, const core_window_handle& parent,
                                  dsp_preset_edit_callback& callback) {
    service_ptr_t<dsp_entry_v2> v2;
    if (entry.service_query_t(v2)) {
        try {
            v2->show_config_popup_v2(preset, parent, callback);
            return true;
        } catch (const zcl::exception_not_implemented&) {
            // Only the modal dialog.
        }
    }
    dsp_preset copy = preset;
    if (!entry.show_config_popup(copy, parent)) return false;
    callback.on_preset_changed(copy);
    return true;
}

void dsp_run_abortable(dsp& instance, dsp_chunk_list* list, const metadb_handle_ptr& track, uint32_t flags,
                       tamberlyne_io::abort_callback& abort) {
    service_ptr_t<dsp_v2> v2;
    if (instance.service_query_t(v2))
        v2->run_abortable(list, track, flags, abort);
    else
        instance.run(list, track, flags);
}
