#include "sdk/config/config_object.h"

#include <cstring>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/format.h"
#include "sdk/service/abort_callback.h"
#include "sdk/config/config_store.h"
#include "sdk/service/core_api.h"
#include "sdk/filesystem/file.h"
#include "sdk/filesystem/stream_ops.h"

using tamberlyne_io::abort_callback;
using tamberlyne_io::stream_reader;
using tamberlyne_io::stream_writer;

namespace {

// Collects what is written, refusing more than limit bytes.
class memory_writer final : public stream_writer {
public:
    explicit memory_writer(std::size_t limit = SIZE_MAX) : m_limit(limit) {}
    void write(const void* buffer, std::size_t bytes, abort_callback&) override {
        if (bytes > m_limit - m_data.size()) throw zcl::exception_overflow();
        const auto* p = static_cast<const uint8_t*>(buffer);
        m_data.insert(m_data.end(), p, p + bytes);
    }
    std::vector<uint8_t> m_data;

private:
    const std::size_t m_limit;
};

config_object::ptr find_or_throw(const GUID& guid) {
    config_object::ptr found;
    if (!config_object::g_find(found, guid)) throw exception_service_not_found();
    return found;
}

void set_bytes(const GUID& guid, const void* data, std::size_t size) {
    config_object::ptr object = find_or_throw(guid);
    tamberlyne_io::memory_stream_reader reader(data, size);
    object->set_data(&reader, tamberlyne_io::g_abort_dummy, true);
}

} // namespace

std::string config_object_store_key(const GUID& guid) {
    constexpr char prefix[] = "config_object.{";
    char text[zcl::guid_text_length + 1];
    zcl::guid_to_text(guid, text);
    std::string key;
    key.reserve(sizeof(prefix) + zcl::guid_text_length);
    key.append(prefix).append(text) += '}';
    return key;
}

bool config_object::g_find(ptr& out, const GUID& guid) {
    service_enum_t<config_object> objects;
    ptr object;
    while (objects.next(object)) {
        if (object->get_guid() == guid) {
            out = object;
            return true;
        }
    }
    return false;
}

void config_object::g_get_data_string(const GUID& guid, zcl::string_base& out) {
    out.shorten(0);
    config_object::ptr object = find_or_throw(guid);
    memory_writer writer;
    object->get_data(&writer, tamberlyne_io::g_abort_dummy);
    out.set_bounded(reinterpret_cast<const char*>(writer.m_data.data()), writer.m_data.size());
}

void config_object::g_set_data_string(const GUID& guid, const char* text, std::size_t length) {
    if (!text) text = "";
    set_bytes(guid, text, length == SIZE_MAX ? std::strlen(text) : strnlen(text, length));
}

bool config_object::g_get_data_bool(const GUID& guid, bool default_value) {
    try {
        config_object::ptr object = find_or_throw(guid);
        memory_writer writer(1);
        object->get_data(&writer, tamberlyne_io::g_abort_dummy);
        if (writer.m_data.size() < 1) throw tamberlyne_io::exception_io_data_truncation();
        return writer.m_data[0] != 0;
    } catch (const std::exception&) {
        // Unreadable, missing or of the wrong size: whoever asks for a switch
        // gets its default rather than a failure.
        return default_value;
    }
}

void config_object::g_set_data_bool(const GUID& guid, bool value) {
    const uint8_t byte = value ? 1 : 0;
    set_bytes(guid, &byte, 1);
}

// ---- standard implementation ----

config_object_impl::config_object_impl(const GUID& guid, const void* default_data, std::size_t default_size)
    : m_guid(guid), m_key(config_object_store_key(guid)) {
    if (default_size > 0) m_default = tlyn::makeMemBlock(default_data, default_size);
}

void config_object_impl::get_data(stream_writer* stream, abort_callback& abort) {
    tlyn::memBlock::ptr value = tlyn::configStore::get()->getConfigBlob(m_key.c_str(), m_default);
    if (value.is_valid() && value->size() > 0) stream->write(value->data(), value->size(), abort);
}

void config_object_impl::set_data(stream_reader* stream, abort_callback& abort, bool notify) {
    core_api::ensure_main_thread();
    std::vector<uint8_t> data;
    constexpr std::size_t piece = 1024;
    for (;;) {
        const std::size_t have = data.size();
        data.resize(have + piece);
        const std::size_t got = stream->read(data.data() + have, piece, abort);
        data.resize(have + got);
        if (got < piece) break;
    }
    tlyn::configStore::get()->setConfigBlob(m_key.c_str(), data.data(), data.size());
    if (!notify) return;
    core_api::ensure_main_thread();
    const config_object::ptr self(this);
    service_enum_t<config_object_notify> watchers;
    service_ptr_t<config_object_notify> watcher;
    while (watchers.next(watcher))
        watcher->on_changed(self);
}

void config_object_impl::import_legacy(stream_reader* stream, std::size_t, abort_callback& abort) {
    set_data(stream, abort, false);
}
