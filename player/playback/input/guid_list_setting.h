// A stored list of GUIDs: the decoder order, the disabled decoders and the
// info filter lists. Kept in the configuration store under "cfg_var." and the
// setting's GUID, as a 32-bit little-endian count followed by the 16-byte
// GUIDs in memory order.
#pragma once

#include <cstddef>
#include <functional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "foundation/zcl/guid.h"
#include "sdk/config/cfg_var.h"

namespace tamberlyne_io {
class stream_reader;
class abort_callback;
} // namespace tamberlyne_io

namespace tlyn {

// Any thread. The list is read from the store on first use; every change is
// written back at once. One lock guards the list; it is held only for a copy
// or a rewrite, never while calling out (the store excepted).
class guid_list_setting {
public:
    explicit guid_list_setting(const GUID& guid);
    guid_list_setting(const guid_list_setting&) = delete;
    guid_list_setting& operator=(const guid_list_setting&) = delete;

    const GUID& guid() const noexcept { return m_guid; }
    const std::string& key() const noexcept { return m_key; }

    std::vector<GUID> get();
    bool empty();
    // Replaces the list and stores it.
    void set(std::vector<GUID> list);
    // Runs edit on the list under the lock; stores the result when edit
    // returns true.
    void edit(const std::function<bool(std::vector<GUID>&)>& edit);

    // Legacy data: the stored layout; a record too short for its count keeps
    // the GUIDs it holds.
    void import_legacy(tamberlyne_io::stream_reader* stream, std::size_t size,
                       tamberlyne_io::abort_callback& abort);

    // The stored layout of a list, and back. parse stops at the count or at
    // the last whole GUID, whichever comes first.
    static std::vector<unsigned char> serialize(const std::vector<GUID>& list);
    static std::vector<GUID> parse(const void* data, std::size_t size);

private:
    void load_locked();
    void store_locked();

    const GUID m_guid;
    const std::string m_key;
    std::shared_mutex m_lock; // guards m_list and m_loaded
    std::vector<GUID> m_list;
    bool m_loaded = false;
};

// Hands a list the data a legacy ".cfg" file holds for its GUID. A global of
// the module, like every configuration variable, and so is its list.
class guid_list_cfg_var final : public cfg_var_legacy::cfg_var {
public:
    explicit guid_list_cfg_var(guid_list_setting& setting) : cfg_var(setting.guid()), m_setting(setting) {}
    void set_data_raw(tamberlyne_io::stream_reader* stream, std::size_t size,
                      tamberlyne_io::abort_callback& abort) override {
        m_setting.import_legacy(stream, size, abort);
    }

private:
    guid_list_setting& m_setting;
};

} // namespace tlyn
