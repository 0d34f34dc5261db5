// Track keys of the statistics: the three key mappings (each a
// metadb_index_client hashing a track's tags with MD5), their table, the
// active mapping, and the key and record of a track handle.
#pragma once

#include <cstdint>
#include <optional>

#include "plugins/playcount/stats_record.h"
#include "sdk/metadb/metadb.h"
#include "sdk/service/md5_hasher.h"

namespace playcount {

// How a mapping turns tags into its MD5 input. A keeps the title always; C
// repeats the track number instead of the title; B takes the second values
// of the track and disc numbers.
enum class key_variant { a, c, b };

// A mapping: holds the MD5 hasher it found when created and nothing else, so
// hash_of_track may run on any thread. Throws the service lookup exception
// when created without a hasher service.
class stats_mapping : public metadb_index_client {
public:
    explicit stats_mapping(key_variant variant);
    uint64_t hash_of_track(const file_info& info, const playable_location& location) override;

private:
    key_variant m_variant;
    service_ptr_t<md5_hasher> m_hasher;
};

struct mapping_row {
    GUID index_id;
    service_ptr_t<metadb_index_client> (*create)();
};
// playcount_index_id (variant A, the active one), then _alt1 (B), _alt2 (C).
const mapping_row* mapping_table(std::size_t& count);
// The row of index_id, or null.
const mapping_row* find_mapping(const GUID& index_id);

// The mapping every statistics operation uses; empty until start-up has
// selected it. Written only during start-up, before other statistics code
// runs.
service_ptr_t<metadb_index_client> active_mapping();
void set_active_mapping(service_ptr_t<metadb_index_client> mapping);

// The key of a track, none when it has no info yet or no mapping is active.
// Any thread.
std::optional<uint64_t> key_for_handle(metadb_handle& handle);
// The key of a track under another mapping; none without info. Any thread.
std::optional<uint64_t> key_for_handle(metadb_handle& handle, metadb_index_client& mapping);
// The track's record in the active index; the default record without a key.
// Any thread.
t_playback_stats stats_for_handle(metadb_handle& handle);

} // namespace playcount
