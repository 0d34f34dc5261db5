// The skip list over its store-backed byte block.
#include "player/shell/components/updates/skipped_updates.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "sdk/config/cfg_var.h"

namespace tlyn_shell {

namespace {

// Stores the skipped versions as one configuration block that is decoded, changed and written back
// whole. Adding and removing hold the lock exclusively from load to save, while a snapshot shares
// it with other readers. load and save take no lock themselves, so their callers must hold it.
config_blob_value g_skipped_updates(guid_cfg_skipped_updates);
// Makes each read-change-write of the list one step.
std::shared_mutex g_lock;

// A block that is too short for its count gives the keys it holds whole.
std::vector<update_skip_key> load() {
    std::vector<update_skip_key> keys;
    tlyn::memBlock::ptr block = g_skipped_updates.get();
    if (!block.is_valid() || block->size() < 4) return keys;
    const auto* bytes = static_cast<const uint8_t*>(block->data());
    // The top byte is widened to unsigned before its shift, since a promoted int would overflow
    // from 0x80 up.
    const uint32_t count = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    // The smaller of the stored count and what fits wins: a count of 3 in a 40-byte block gives
    // (40 - 4) / 16 = 2 keys.
    const std::size_t whole = std::min<std::size_t>(count, (block->size() - 4) / 16);
    keys.resize(whole);
    for (std::size_t i = 0; i < whole; ++i)
        std::memcpy(keys[i].data(), bytes + 4 + 16 * i, 16);
    return keys;
}

void save(const std::vector<update_skip_key>& keys) {
    std::vector<uint8_t> bytes(4 + 16 * keys.size());
    const uint32_t count = static_cast<uint32_t>(keys.size());
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(count >> (8 * i));
    for (std::size_t i = 0; i < keys.size(); ++i)
        std::memcpy(bytes.data() + 4 + 16 * i, keys[i].data(), 16);
    g_skipped_updates.set(bytes.data(), bytes.size());
}

} // namespace

update_skip_set skipped_updates_snapshot() {
    std::shared_lock lock(g_lock);
    const std::vector<update_skip_key> keys = load();
    // The set folds duplicate keys into one.
    return update_skip_set(keys.begin(), keys.end());
}

void skipped_updates_add(const update_skip_key& key) {
    std::unique_lock lock(g_lock);
    std::vector<update_skip_key> keys = load();
    keys.push_back(key);
    save(keys);
}

void skipped_updates_remove(const update_skip_key& key) {
    std::unique_lock lock(g_lock);
    std::vector<update_skip_key> keys = load();
    keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end());
    save(keys);
}

} // namespace tlyn_shell
