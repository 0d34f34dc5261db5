// Configuration variables: settings that code declares as globals, each
// identified by a GUID.
//
// Every variable links itself into its module's list while the module loads,
// so that the core can hand old data of the legacy ".cfg" form to it
// (cfg_var_import_legacy). The store-backed values below keep their state in
// the configuration store under "cfg_var." plus the GUID text, loaded on the
// first get or set and cached afterwards; they do not follow changes that
// others make to the same key later (the caches of config_cache.h do).
//
// Threads: the list is built during single-threaded start-up and only read
// afterwards. The values may be read and written from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "foundation/zcl/format.h"
#include "foundation/zcl/guid.h"
#include "foundation/zcl/stringLite.h"
#include "sdk/service/service.h"
#include "sdk/service/service_values.h"

namespace tamberlyne_io {
class stream_reader;
class abort_callback;
} // namespace tamberlyne_io

namespace cfg_var_legacy {

// One variable of the module's list. Constructed during static
// initialisation; never unlinked, so it must live until the process ends.
class cfg_var {
public:
    // Position 0. Takes the variable's stored bytes: stream holds exactly size
    // bytes (reading past them finds the end). Throws exception_io_data for
    // data it cannot use, keeping its previous state; may throw what the
    // stream throws. Main thread, at start-up.
    virtual void set_data_raw(tamberlyne_io::stream_reader* stream, std::size_t size,
                              tamberlyne_io::abort_callback& abort) = 0;

    const GUID& get_guid() const noexcept { return m_guid; }
    cfg_var* get_next() const noexcept { return m_next; }

protected:
    // Links the variable at the head of the module's list.
    explicit cfg_var(const GUID& guid) noexcept;
    ~cfg_var() = default;
    cfg_var(const cfg_var&) = delete;
    cfg_var& operator=(const cfg_var&) = delete;

private:
    const GUID m_guid;
    cfg_var* const m_next;
};

} // namespace cfg_var_legacy

// Head of this module's variable list: the variable constructed last.
extern TAM_MODULE_LOCAL cfg_var_legacy::cfg_var* g_cfg_var_list;

// Feeds a legacy stream (records of a 16-byte GUID in memory order, a 32-bit
// little-endian size and that many data bytes) to this module's variables.
// A record of a GUID no variable has is skipped; a variable that rejects its
// data with exception_io_data keeps its state and the import goes on; the
// bytes a variable leaves unread are skipped. The import ends where fewer than
// 16 bytes remain for a GUID. A stream that ends inside a size or inside a
// record's data throws exception_io_data_truncation. When two variables share
// a GUID, the one constructed first gets the data. Main thread, at start-up.
void cfg_var_import_legacy(tamberlyne_io::stream_reader* stream, tamberlyne_io::abort_callback& abort);

// The store key of a variable: "cfg_var." followed by the GUID in upper case,
// with dashes and without braces.
std::string cfg_var_store_key(const GUID& guid);

namespace cfg_var_detail {

// The same key written into a buffer of its own, ended by a NUL.
inline constexpr std::size_t store_key_size = sizeof("cfg_var.") + zcl::guid_text_length;
void write_store_key(const GUID& guid, char (&key)[store_key_size]) noexcept;

} // namespace cfg_var_detail

// ---- Store-backed values ----
//
// get: the first call loads from the store (concurrent first callers wait;
// a load that throws is tried again by the next call); later calls return the
// cached state without touching the store. set: nothing when the value
// equals the current one (loading it first if needed), otherwise the cached
// state is replaced and written to the store. Store errors propagate.

namespace cfg_var_detail {

// What every store-backed value shares: its list entry, its key and the
// one-time load.
class store_value_base : public cfg_var_legacy::cfg_var {
protected:
    explicit store_value_base(const GUID& guid);
    ~store_value_base() = default;

    const char* key() const noexcept { return m_key; }
    // Runs load once; a load that throws leaves the value unloaded.
    template <typename F> void ensure_loaded(F&& load) { std::call_once(m_once, std::forward<F>(load)); }

private:
    // Held in the object, not on the heap: a hundred of these are made
    // while the program loads, and the values of plain numbers then need
    // no destructor at exit either.
    char m_key[store_key_size];
    std::once_flag m_once;
};

} // namespace cfg_var_detail

class config_int_value final : public cfg_var_detail::store_value_base {
public:
    config_int_value(const GUID& guid, int64_t default_value);

    int64_t get();
    void set(int64_t value);
    int64_t get_default() const noexcept { return m_default; }

    // Legacy data: a signed 32-bit or 64-bit little-endian integer; other
    // sizes are ignored.
    void set_data_raw(tamberlyne_io::stream_reader* stream, std::size_t size,
                      tamberlyne_io::abort_callback& abort) override;

private:
    const int64_t m_default;
    std::atomic<int64_t> m_value{0};
};

// Stored as the integer 0 or 1; any non-zero stored number reads as true.
class config_bool_value final : public cfg_var_detail::store_value_base {
public:
    config_bool_value(const GUID& guid, bool default_value);

    bool get();
    void set(bool value);
    bool get_default() const noexcept { return m_default; }

    // Legacy data: one byte, non-zero is true; an empty record is ignored.
    void set_data_raw(tamberlyne_io::stream_reader* stream, std::size_t size,
                      tamberlyne_io::abort_callback& abort) override;

private:
    const bool m_default;
    std::atomic<bool> m_value{false};
};

class config_float_value final : public cfg_var_detail::store_value_base {
public:
    config_float_value(const GUID& guid, double default_value);

    double get();
    void set(double value);
    double get_default() const noexcept { return m_default; }

    // Legacy data: a 4-byte float or an 8-byte double; other sizes are
    // ignored.
    void set_data_raw(tamberlyne_io::stream_reader* stream, std::size_t size,
                      tamberlyne_io::abort_callback& abort) override;

private:
    const double m_default;
    std::atomic<double> m_value{0};
};

class config_string_value final : public cfg_var_detail::store_value_base {
public:
    config_string_value(const GUID& guid, const char* default_value);

    std::string get();
    void get(zcl::string_base& out);
    void set(const char* value);
    const char* get_default() const noexcept { return m_default.c_str(); }

    // Legacy data: the record's bytes as UTF-8 text.
    void set_data_raw(tamberlyne_io::stream_reader* stream, std::size_t size,
                      tamberlyne_io::abort_callback& abort) override;

private:
    const std::string m_default;
    std::shared_mutex m_lock; // guards m_value
    std::string m_value;
};

// A byte block. Setting an empty block (or none) deletes the key instead of
// storing zero bytes.
class config_blob_value final : public cfg_var_detail::store_value_base {
public:
    config_blob_value(const GUID& guid, const void* default_data = nullptr, std::size_t default_size = 0);

    // The current block; empty when neither the store nor the default has one.
    tlyn::memBlock::ptr get();
    // Nothing when block is the very object held now.
    void set(const tlyn::memBlock::ptr& block);
    void set(const void* data, std::size_t size);
    // Sets only when the bytes differ from the current block's.
    void set_if_changed(const tlyn::memBlock::ptr& block);
    void set_if_changed(const void* data, std::size_t size);

    // Legacy data: the record's bytes as they are.
    void set_data_raw(tamberlyne_io::stream_reader* stream, std::size_t size,
                      tamberlyne_io::abort_callback& abort) override;

private:
    void load();
    void store(tlyn::memBlock::ptr block);

    tlyn::memBlock::ptr m_default;
    std::shared_mutex m_lock; // guards m_value
    tlyn::memBlock::ptr m_value;
};

// ---- Services that are configuration variables too ----

// A single-instance factory of interface I whose object T lies inside the
// record and which is at the same time a configuration variable under guid
// (the object's own GUID). T provides import_legacy(stream, size, abort),
// which receives the variable's legacy data.
template <typename T, typename I>
class service_factory_cfg_var_t : public service_factory_base, public cfg_var_legacy::cfg_var {
public:
    template <typename... A>
    explicit service_factory_cfg_var_t(const GUID& guid, A&&... args)
        : service_factory_base(I::class_guid), cfg_var(guid), m_object(std::forward<A>(args)...) {}

    void instance_create(service_ptr& out) override {
        if (!m_object.service_query(out, I::class_guid)) service_forced_cast_failure();
    }
    void set_data_raw(tamberlyne_io::stream_reader* stream, std::size_t size,
                      tamberlyne_io::abort_callback& abort) override {
        m_object.import_legacy(stream, size, abort);
    }
    T& get_static_instance() noexcept { return m_object; }

private:
    service_impl_single_t<T> m_object;
};
