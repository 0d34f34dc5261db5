/*
 * Makes playlist identifiers and keeps a list of playlists in memory that follows the manager's by
 * position. Create, remove, reorder and rename calls must arrive in the order the changes
 * happened, since each index refers to the list as the previous call left it. An identifier is
 * part of its entry and moves with it, so a search by identifier finds the playlist at its new
 * place. Reads out of range give empty values and property changes or renames out of range do
 * nothing.
 */
#include "player/playlists/playlist_store_index.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "foundation/kv/text.h"
#include "foundation/zcl/containers/bit_array.h"

GUID playlist_new_id() {
    std::string hex;
    try {
        // Needs 32 hex digits without separators at the start of the text. A runtime_error from
        // the generator becomes bad_alloc, the failure callers are told to expect.
        hex = KV::newGuidText();
    } catch (const std::runtime_error&) {
        throw std::bad_alloc();
    }
    uint8_t bytes[16];
    // Two digits make one byte: for k = 1 the digits at 2 and 3 are read, so "1f" there gives 31.
    for (std::size_t k = 0; k < 16; ++k)
        bytes[k] = uint8_t(std::stoul(hex.substr(2 * k, 2), nullptr, 16));
    GUID id;
    std::memcpy(&id, bytes, sizeof id);
    return id;
}

memory_playlist_store::memory_playlist_store() {
    m_playlists.push_back({"Default", {}, std::nullopt, {}});
}

std::string memory_playlist_store::name(std::size_t playlist) {
    return playlist < m_playlists.size() ? m_playlists[playlist].name : std::string();
}

void memory_playlist_store::load_items(std::size_t playlist, metadb_handle_list_t& out) {
    out.remove_all();
    if (playlist >= m_playlists.size()) return;
    for (const metadb_handle_ptr& h : m_playlists[playlist].items)
        out.add_item(h);
}

GUID memory_playlist_store::guid(std::size_t playlist) {
    return playlist < m_playlists.size() ? m_playlists[playlist].id : GUID{};
}

std::size_t memory_playlist_store::find(const GUID& id) {
    for (std::size_t k = 0; k < m_playlists.size(); ++k)
        if (m_playlists[k].id == id) return k;
    return SIZE_MAX;
}

void memory_playlist_store::load_properties(std::size_t playlist, playlist_property_map& properties,
                                            playlist_marker_map& markers) {
    // Both maps are emptied before the range check, so a bad index cannot leave the caller with
    // another playlist's data.
    properties.clear();
    markers.clear();
    if (playlist >= m_playlists.size()) return;
    properties = m_playlists[playlist].properties;
    if (m_playlists[playlist].focus) markers["focus"] = *m_playlists[playlist].focus;
}

void memory_playlist_store::property_changed(std::size_t playlist, const GUID& key,
                                             const std::vector<uint8_t>& data) {
    if (playlist < m_playlists.size()) m_playlists[playlist].properties[key] = data;
}

void memory_playlist_store::property_removed(std::size_t playlist, const GUID& key) {
    if (playlist < m_playlists.size()) m_playlists[playlist].properties.erase(key);
}

void memory_playlist_store::properties_changed(std::size_t playlist,
                                               const playlist_property_map& properties) {
    if (playlist < m_playlists.size()) m_playlists[playlist].properties = properties;
}

void memory_playlist_store::on_created(std::size_t playlist, const std::string& name) {
    // An index past the end appends: with 3 playlists, SIZE_MAX becomes 3. The entry's id is left
    // out of the initialiser, so its default makes a fresh one.
    if (playlist > m_playlists.size()) playlist = m_playlists.size();
    m_playlists.insert(m_playlists.begin() + std::ptrdiff_t(playlist), stored{name, {}, std::nullopt, {}});
}

void memory_playlist_store::on_removed(const zcl::bit_array& mask, std::size_t old_count) {
    std::vector<stored> kept;
    // The mask speaks only for the first old_count entries; it is not asked about later ones,
    // which are kept.
    for (std::size_t i = 0; i < m_playlists.size(); ++i)
        if (i >= old_count || !mask.get(i)) kept.push_back(std::move(m_playlists[i]));
    m_playlists = std::move(kept);
}

void memory_playlist_store::on_reordered(const std::size_t* order, std::size_t count) {
    // The order must name each old index once, because entries are moved out. {2, 0, 1} turns A,
    // B, C into C, A, B.
    if (count != m_playlists.size()) return;
    std::vector<stored> moved(count);
    for (std::size_t i = 0; i < count; ++i)
        moved[i] = std::move(m_playlists[order[i]]);
    m_playlists = std::move(moved);
}

void memory_playlist_store::on_renamed(std::size_t playlist, const std::string& name) {
    if (playlist < m_playlists.size()) m_playlists[playlist].name = name;
}
