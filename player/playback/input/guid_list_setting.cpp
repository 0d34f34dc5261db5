/*
 * Holds a GUID list in memory in front of its blob in the configuration store. The first read or
 * edit loads the blob, and every stored change rewrites it whole while the exclusive lock is held.
 */
#include "player/playback/input/guid_list_setting.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "sdk/config/cfg_var.h"
#include "sdk/config/config_store.h"
#include "sdk/filesystem/file.h"

namespace tlyn {

guid_list_setting::guid_list_setting(const GUID& guid) : m_guid(guid), m_key(cfg_var_store_key(guid)) {}

std::vector<unsigned char> guid_list_setting::serialize(const std::vector<GUID>& list) {
    // Two GUIDs take 4 + 2 * 16 = 36 bytes, starting with 02 00 00 00.
    std::vector<unsigned char> out(4 + list.size() * sizeof(GUID));
    const auto count = uint32_t(list.size());
    for (int i = 0; i < 4; ++i)
        out[std::size_t(i)] = (unsigned char)(count >> (8 * i));
    if (!list.empty()) std::memcpy(out.data() + 4, list.data(), list.size() * sizeof(GUID));
    return out;
}

std::vector<GUID> guid_list_setting::parse(const void* data, std::size_t size) {
    std::vector<GUID> out;
    if (size < 4) return out;
    const auto* bytes = static_cast<const unsigned char*>(data);
    const uint32_t count =
        uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    // 40 bytes claiming 5 GUIDs hold 36 / 16 = 2 whole ones, so 2 are taken and 4 bytes ignored.
    const std::size_t available = (size - 4) / sizeof(GUID);
    const std::size_t take = std::min<std::size_t>(count, available);
    out.resize(take);
    if (take) std::memcpy(out.data(), bytes + 4, take * sizeof(GUID));
    return out;
}

void guid_list_setting::load_locked() {
    // Needs the exclusive lock. The check is repeated here because another thread may have loaded
    // the list after get dropped its shared lock.
    if (m_loaded) return;
    memBlock::ptr block = configStore::get()->getConfigBlob(m_key.c_str(), nullptr);
    m_list = block.is_valid() ? parse(block->data(), block->size()) : std::vector<GUID>();
    m_loaded = true;
}

void guid_list_setting::store_locked() {
    const std::vector<unsigned char> data = serialize(m_list);
    configStore::get()->setConfigBlob(m_key.c_str(), data.data(), data.size());
}

std::vector<GUID> guid_list_setting::get() {
    {
        std::shared_lock lock(m_lock);
        if (m_loaded) return m_list;
    }
    std::unique_lock lock(m_lock);
    load_locked();
    return m_list;
}

bool guid_list_setting::empty() {
    return get().empty();
}

void guid_list_setting::set(std::vector<GUID> list) {
    std::unique_lock lock(m_lock);
    m_list = std::move(list);
    // Without this, a later load would overwrite the new list with the stored one.
    m_loaded = true;
    store_locked();
}

void guid_list_setting::edit(const std::function<bool(std::vector<GUID>&)>& fn) {
    std::unique_lock lock(m_lock);
    load_locked();
    // fn changes the live list, so it should return false only when it left the list alone. It
    // must not call back into this object, whose lock is not recursive.
    if (fn(m_list)) store_locked();
}

void guid_list_setting::import_legacy(tamberlyne_io::stream_reader* stream, std::size_t size,
                                      tamberlyne_io::abort_callback& abort) {
    std::vector<unsigned char> data(size);
    if (size) stream->read_object(data.data(), size, abort);
    set(parse(data.data(), data.size()));
}

} // namespace tlyn
