// The statistics record of one track key: its 40-byte stored form, the star
// scale of its rating, the GUIDs of the indexes records live under, and the
// reading of one record from the index manager.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/zcl/guid.h"

class metadb_index_manager;

namespace playcount {

// The index of the active key mapping, and those of the two earlier mappings
// whose records older profiles may still hold.
inline constexpr GUID playcount_index_id = {
    0xC653739F, 0x14B3, 0x4EF2, {0x81, 0x9B, 0xA3, 0xE2, 0x88, 0x32, 0x30, 0xAE}};
inline constexpr GUID playcount_index_id_alt1 = {
    0x163FC58C, 0xE2D5, 0x4D3D, {0xBF, 0xA4, 0x45, 0xAF, 0x2C, 0x28, 0xAC, 0x1C}};
inline constexpr GUID playcount_index_id_alt2 = {
    0x6370B286, 0xBE93, 0x4A7C, {0xAA, 0x3B, 0x28, 0x1F, 0xEC, 0x61, 0xB1, 0x82}};

// How long the index manager keeps records of keys no track has any more:
// 28 days in 100 ns units.
inline constexpr uint64_t playcount_retention = 24192000000000ull;

inline constexpr uint32_t rating_none = 0xFFFFFFFF;
inline constexpr uint32_t rating_max = 255;

// Times are file times (100 ns units since 1601, UTC); 0 means not set.
struct t_playback_stats {
    uint64_t count = 0;
    uint64_t first_played = 0;
    uint64_t last_played = 0;
    uint64_t added = 0;
    uint32_t rating = rating_none;
    uint32_t reserved = 0;
};

inline constexpr std::size_t stats_record_size = 40;
using stats_bytes = std::array<uint8_t, stats_record_size>;

// Little-endian, the fields in declaration order; reserved written as 0.
stats_bytes stats_to_bytes(const t_playback_stats& stats);
// The inverse of stats_to_bytes, the rating brought onto the scale
// (rating_of_stored).
t_playback_stats stats_from_bytes(const stats_bytes& bytes);

// True when the two records differ in a field other than reserved.
bool stats_differ(const t_playback_stats& a, const t_playback_stats& b);

// A stored rating as the scale knows it: rating_none stays, anything above
// 255 (only imports can store such a value) counts as 255.
uint32_t rating_of_stored(uint32_t stored);
// Stars 0..5 of a rating other than rating_none.
uint32_t stars_of_rating(uint32_t rating);
// The stored value of n stars (n = 0..5): 21, 63, 106, 149, 191, 234. Zero
// stars is a rating, neither 0 nor rating_none.
uint32_t rating_of_stars(uint32_t stars);
// The mean of two ratings, both other than rating_none, as used wherever
// records are combined: (a + b) >> 1 without overflow, within 0..255.
uint32_t rating_mean(uint32_t a, uint32_t b);

// The record of key in index_id; the default record when there is none, when
// the stored blob is not exactly 40 bytes or when reading fails. Any thread.
t_playback_stats read_stats_record(metadb_index_manager& manager, const GUID& index_id, uint64_t key);

} // namespace playcount
