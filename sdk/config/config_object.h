// Configuration objects: settings identified by a GUID whose value is an
// opaque byte string, found through the service registry and watched by
// notification services. The standard implementation keeps the bytes in the
// configuration store under "config_object.{GUID}".
//
// Reads may come from any thread; writes and notifications happen on the main
// thread only.
#pragma once

#include <cstddef>
#include <string>

#include "foundation/zcl/stringLite.h"
#include "sdk/config/cfg_var.h"
#include "sdk/service/service.h"
#include "sdk/service/service_values.h"

namespace tamberlyne_io {
class stream_reader;
class stream_writer;
class abort_callback;
} // namespace tamberlyne_io

class config_object : public service_base {
    TAM_SERVICE_INTERFACE(config_object, service_base,
                          {0x340099D1, 0x7BEC, 0x4AC6, {0x92, 0xA4, 0x77, 0xFF, 0x01, 0x50, 0x78, 0x91}})
public:
    using ptr = service_ptr_t<config_object>;

    // Position 3.
    virtual GUID get_guid() = 0;
    // Position 4. Writes the value's bytes to stream (nothing for no value).
    // Any thread; may throw what the stream or the store throws.
    virtual void get_data(tamberlyne_io::stream_writer* stream, tamberlyne_io::abort_callback& abort) = 0;
    // Position 5. Reads stream to its end and makes that the value; with
    // notify, every config_object_notify service is told afterwards. Main
    // thread only (the fatal check elsewhere).
    virtual void set_data(tamberlyne_io::stream_reader* stream, tamberlyne_io::abort_callback& abort,
                          bool notify) = 0;

    // The object with the GUID among the services of this class; false when
    // none has it.
    static bool g_find(ptr& out, const GUID& guid);
    // The static operations below throw exception_service_not_found when no
    // object has the GUID, except the boolean read, which never throws.

    // out is emptied, then receives the data.
    static void g_get_data_string(const GUID& guid, zcl::string_base& out);
    // Stores the text's bytes (no terminator) and notifies. Main thread.
    static void g_set_data_string(const GUID& guid, const char* text, std::size_t length = SIZE_MAX);
    // The stored byte's truth value; the default when there is no such
    // object, or its value is not exactly one byte, or reading fails.
    static bool g_get_data_bool(const GUID& guid, bool default_value);
    // Stores one byte (0 or 1) and notifies. Main thread.
    static void g_set_data_bool(const GUID& guid, bool value);
};

// Told after a configuration object's value was set with notification.
class config_object_notify : public service_base {
    TAM_SERVICE_INTERFACE(config_object_notify, service_base,
                          {0x1BA04122, 0xDE9A, 0x4A90, {0x9F, 0xC3, 0xA6, 0xA7, 0xEC, 0x8F, 0x96, 0x26}})
public:
    // Position 3. Main thread.
    virtual void on_changed(const config_object::ptr& object) = 0;
};

// The store key of a configuration object: "config_object." followed by the
// GUID in braces, upper case.
std::string config_object_store_key(const GUID& guid);

// The standard implementation: the value lives in the configuration store,
// with default_data as the value while nothing is stored.
class config_object_impl : public config_object {
public:
    config_object_impl(const GUID& guid, const void* default_data, std::size_t default_size);

    GUID get_guid() override { return m_guid; }
    void get_data(tamberlyne_io::stream_writer* stream, tamberlyne_io::abort_callback& abort) override;
    void set_data(tamberlyne_io::stream_reader* stream, tamberlyne_io::abort_callback& abort,
                  bool notify) override;

    // Legacy data arrives as the value, without notification.
    void import_legacy(tamberlyne_io::stream_reader* stream, std::size_t size,
                       tamberlyne_io::abort_callback& abort);

private:
    const GUID m_guid;
    const std::string m_key;
    tlyn::memBlock::ptr m_default; // empty when there is no default
};

// The global of one configuration object: its service factory, its legacy
// configuration variable and the object.
//     config_object_factory g_option(guid, "\x01", 1);
class config_object_factory : public service_factory_cfg_var_t<config_object_impl, config_object> {
public:
    config_object_factory(const GUID& guid, const void* default_data = nullptr, std::size_t default_size = 0)
        : service_factory_cfg_var_t(guid, guid, default_data, default_size) {}
};

// The same with a boolean default.
class config_object_bool_factory : public config_object_factory {
public:
    config_object_bool_factory(const GUID& guid, bool default_value)
        : config_object_factory(guid, default_value ? &s_true : &s_false, 1) {}

private:
    static constexpr unsigned char s_true = 1, s_false = 0;
};
