// The stored form of statistics records and their rating scale.
#include "plugins/playcount/stats_record.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "sdk/metadb/metadb.h"

namespace playcount {

namespace {

// Shifting byte by byte fixes the stored order whatever the host's own: 0x0102 is stored as 02 01
// followed by six zero bytes.
void put_u64(uint8_t* at, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_u32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Walks from the highest byte down, so that byte 0 ends up lowest and put_u64 is undone exactly.
uint64_t get_u64(const uint8_t* at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | at[i];
    return v;
}
uint32_t get_u32(const uint8_t* at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | at[i];
    return v;
}

} // namespace

stats_bytes stats_to_bytes(const t_playback_stats& stats) {
    stats_bytes out{};
    put_u64(&out[0], stats.count);
    put_u64(&out[8], stats.first_played);
    put_u64(&out[16], stats.last_played);
    put_u64(&out[24], stats.added);
    put_u32(&out[32], stats.rating);
    put_u32(&out[36], 0);
    return out;
}

t_playback_stats stats_from_bytes(const stats_bytes& bytes) {
    t_playback_stats out;
    out.count = get_u64(&bytes[0]);
    out.first_played = get_u64(&bytes[8]);
    out.last_played = get_u64(&bytes[16]);
    out.added = get_u64(&bytes[24]);
    out.rating = rating_of_stored(get_u32(&bytes[32]));
    out.reserved = get_u32(&bytes[36]);
    return out;
}

// Reserved is left out because stats_to_bytes stores 0 for it anyway; a difference there would not
// survive a write.
bool stats_differ(const t_playback_stats& a, const t_playback_stats& b) {
    return a.count != b.count || a.first_played != b.first_played || a.last_played != b.last_played ||
           a.added != b.added || a.rating != b.rating;
}

uint32_t rating_of_stored(uint32_t stored) {
    // Must come before the clamp: rating_none is the largest 32-bit value and would otherwise turn
    // into 255, a five-star rating.
    if (stored == rating_none) return rating_none;
    return stored > rating_max ? rating_max : stored;
}

uint32_t stars_of_rating(uint32_t rating) {
    // Also keeps the product below from wrapping. rating_none ends here as 5 stars, so callers
    // test for it first.
    if (rating > rating_max) return 5;
    // Cuts 0..255 into six nearly equal bands: 106 * 6 = 636, and 636 >> 8 is 2 stars.
    const uint32_t stars = (rating * 6) >> 8;
    return stars < 5 ? stars : 5;
}

uint32_t rating_of_stars(uint32_t stars) {
    // The division gives the band's lower end and 21 moves to about its middle, so stars_of_rating
    // returns the same stars: 3 gives 128 + 21 = 149, and 149 * 6 >> 8 is 3.
    return stars * 256 / 6 + 21;
}

uint32_t rating_mean(uint32_t a, uint32_t b) {
    // In 64 bits: two large imported values would wrap in 32.
    const uint64_t mean = (static_cast<uint64_t>(rating_of_stored(a)) + rating_of_stored(b)) >> 1;
    return static_cast<uint32_t>(mean > rating_max ? rating_max : mean);
}

t_playback_stats read_stats_record(metadb_index_manager& manager, const GUID& index_id, uint64_t key) {
    std::vector<uint8_t> data;
    try {
        manager.get_record(index_id, key, data);
    } catch (const std::exception&) {
        // An unreadable record reads as none; the next write replaces it.
        return {};
    }
    // The copy below fills a fixed array of 40 bytes, so a longer blob must not reach it.
    if (data.size() != stats_record_size) return {};
    stats_bytes bytes;
    std::copy(data.begin(), data.end(), bytes.begin());
    return stats_from_bytes(bytes);
}

} // namespace playcount
