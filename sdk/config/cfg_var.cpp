/*
 * Keeps configuration variables identified by GUID, each holding a copy of its value that is
 * loaded from the configuration store and written back on change. Construction links a variable
 * into one global list, which the legacy import walks to match the records of an old stream to
 * variables. Imported data goes through the same set() methods that ordinary callers use, so it
 * reaches the store too. Setters load before they compare, then update the copy and last the
 * store. Strings and blobs guard their copy with a lock.
 */
#include "sdk/config/cfg_var.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "foundation/zcl/format.h"
#include "sdk/config/config_store.h"
#include "sdk/filesystem/file.h"
#include "sdk/config/legacy_number.h"

using tamberlyne_io::abort_callback;
using tamberlyne_io::stream_reader;

// The constant initialiser takes effect before any dynamic initialisation, so global variables in
// other source files can link themselves in whatever order their constructors run.
cfg_var_legacy::cfg_var* g_cfg_var_list = nullptr;

namespace cfg_var_legacy {

// Pushes onto the front: m_next must take the old head before the body replaces it. Constructing A
// and then B leaves the list as B, A.
cfg_var::cfg_var(const GUID& guid) noexcept : m_guid(guid), m_next(g_cfg_var_list) {
    g_cfg_var_list = this;
}

} // namespace cfg_var_legacy

namespace {

// Presents the next `left` bytes of another stream as a whole stream, so that
// a variable cannot read into the record after its own.
class limited_reader final : public stream_reader {
public:
    limited_reader(stream_reader& inner, uint64_t size) : m_inner(inner), m_left(size) {}

    std::size_t read(void* buffer, std::size_t bytes, abort_callback& abort) override {
        // The minimum is taken in 64 bits before narrowing, so a large m_left cannot be truncated
        // where size_t is 32 bits. Once the record is used up the result is 0, which a caller sees
        // as the end of the stream.
        const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(bytes, m_left));
        if (want == 0) return 0;
        const std::size_t got = m_inner.read(buffer, want, abort);
        m_left -= got;
        return got;
    }
    tamberlyne_io::t_filesize skip(tamberlyne_io::t_filesize bytes, abort_callback& abort) override {
        const uint64_t done = m_inner.skip(std::min<uint64_t>(bytes, m_left), abort);
        m_left -= done;
        return done;
    }
    uint64_t left() const { return m_left; }

private:
    stream_reader& m_inner;
    uint64_t m_left;
};

// Data1 to Data3 are assembled from little-endian bytes, so the result does not depend on the
// machine's byte order: 2E 60 84 7E gives Data1 0x7E84602E. Data4 is a plain byte array and is
// copied as it stands.
GUID guid_from_bytes(const uint8_t* b) {
    GUID g;
    g.Data1 = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    g.Data2 = static_cast<uint16_t>(b[4] | b[5] << 8);
    g.Data3 = static_cast<uint16_t>(b[6] | b[7] << 8);
    std::memcpy(g.Data4, b + 8, 8);
    return g;
}

} // namespace

void cfg_var_import_legacy(stream_reader* stream, abort_callback& abort) {
    std::map<GUID, cfg_var_legacy::cfg_var*, zcl::guid_less> variables;
    // The list runs from newest to oldest and insert_or_assign overwrites, so of two variables
    // with the same GUID the one constructed first receives the data.
    for (cfg_var_legacy::cfg_var* v = g_cfg_var_list; v; v = v->get_next())
        variables.insert_or_assign(v->get_guid(), v);

    for (;;) {
        uint8_t raw[16];
        // A record is a 16-byte GUID, a 32-bit size and then that many bytes. Fewer than 16 bytes
        // here is the normal end of the import, so a trailing fragment of a GUID is dropped
        // silently.
        if (stream->read(raw, sizeof(raw), abort) < sizeof(raw)) return;
        const GUID guid = guid_from_bytes(raw);
        const uint32_t size = stream->read_lendian_u32(abort);
        auto found = variables.find(guid);
        if (found == variables.end()) {
            stream->skip_object(size, abort);
            continue;
        }
        limited_reader limited(*stream, size);
        // Only exception_io_data is swallowed; other exceptions leave the loop and end the import.
        try {
            found->second->set_data_raw(&limited, size, abort);
        } catch (const tamberlyne_io::exception_io_data&) {
            // The variable refused its data and kept its state; the other
            // variables still get theirs.
        }
        // Moves to the next record however much the variable consumed: if it read 4 bytes of a
        // 10-byte record, left() is 6. Without this the next GUID would be read from the middle of
        // the data.
        stream->skip_object(limited.left(), abort);
    }
}

namespace cfg_var_detail {

void write_store_key(const GUID& guid, char (&key)[store_key_size]) noexcept {
    constexpr char prefix[] = "cfg_var.";
    // The 8 prefix characters, the GUID text and one terminator must fill the key exactly. The
    // prefix's own NUL is not copied; the terminator comes with the last memcpy.
    static_assert(sizeof(prefix) - 1 + zcl::guid_text_length + 1 == store_key_size);
    std::memcpy(key, prefix, sizeof(prefix) - 1);
    char text[zcl::guid_text_length + 1];
    zcl::guid_to_text(guid, text);
    std::memcpy(key + sizeof(prefix) - 1, text, sizeof(text));
}

store_value_base::store_value_base(const GUID& guid) : cfg_var(guid) {
    write_store_key(guid, m_key);
}

} // namespace cfg_var_detail

std::string cfg_var_store_key(const GUID& guid) {
    char key[cfg_var_detail::store_key_size];
    cfg_var_detail::write_store_key(guid, key);
    return key;
}

// ---- integer ----

config_int_value::config_int_value(const GUID& guid, int64_t default_value)
    : store_value_base(guid), m_default(default_value) {}

int64_t config_int_value::get() {
    ensure_loaded([this] { m_value.store(tlyn::configStore::get()->getConfigInt(key(), m_default)); });
    return m_value.load();
}

// get() comes first so that the comparison is with the loaded value, not an m_value still
// unloaded. Setting the value already in effect writes nothing: with a default of 5 and nothing
// stored, set(5) leaves the store without an entry.
void config_int_value::set(int64_t value) {
    if (get() == value) return;
    m_value.store(value);
    tlyn::configStore::get()->setConfigInt(key(), value);
}

void config_int_value::set_data_raw(stream_reader* stream, std::size_t size, abort_callback& abort) {
    if (const auto value = read_legacy_integer(*stream, size, abort)) set(*value);
}

// ---- boolean ----

config_bool_value::config_bool_value(const GUID& guid, bool default_value)
    : store_value_base(guid), m_default(default_value) {}

bool config_bool_value::get() {
    ensure_loaded(
        [this] { m_value.store(tlyn::configStore::get()->getConfigInt(key(), m_default ? 1 : 0) != 0); });
    return m_value.load();
}

void config_bool_value::set(bool value) {
    if (get() == value) return;
    m_value.store(value);
    tlyn::configStore::get()->setConfigInt(key(), value ? 1 : 0);
}

// An empty record keeps the current value; of a longer one only the first byte counts.
void config_bool_value::set_data_raw(stream_reader* stream, std::size_t size, abort_callback& abort) {
    if (size < 1) return;
    uint8_t byte = 0;
    stream->read_object(&byte, 1, abort);
    set(byte != 0);
}

// ---- real ----

config_float_value::config_float_value(const GUID& guid, double default_value)
    : store_value_base(guid), m_default(default_value) {}

double config_float_value::get() {
    ensure_loaded([this] { m_value.store(tlyn::configStore::get()->getConfigFloat(key(), m_default)); });
    return m_value.load();
}

// A NaN compares unequal even to itself, so setting one writes to the store each time, while
// setting -0.0 over 0.0 writes nothing.
void config_float_value::set(double value) {
    if (get() == value) return;
    m_value.store(value);
    tlyn::configStore::get()->setConfigFloat(key(), value);
}

void config_float_value::set_data_raw(stream_reader* stream, std::size_t size, abort_callback& abort) {
    // The size alone tells float from double; other sizes change nothing. The bits are copied with
    // memcpy because a pointer cast would break the aliasing rules: 0x3FC00000 becomes 1.5f, which
    // widens to double exactly.
    if (size == 4) {
        const uint32_t bits = static_cast<uint32_t>(read_legacy_lendian(*stream, 4, abort));
        float f;
        std::memcpy(&f, &bits, sizeof(f));
        set(f);
    } else if (size == 8) {
        const uint64_t bits = read_legacy_lendian(*stream, 8, abort);
        double d;
        std::memcpy(&d, &bits, sizeof(d));
        set(d);
    }
}

// ---- string ----

config_string_value::config_string_value(const GUID& guid, const char* default_value)
    : store_value_base(guid), m_default(default_value ? default_value : "") {}

std::string config_string_value::get() {
    ensure_loaded([this] {
        // The store is asked before the lock is taken, so m_lock is held only for the assignment.
        const std::string text = tlyn::configStore::get()->getConfigStringText(key(), m_default.c_str());
        std::unique_lock lk(m_lock);
        m_value = text;
    });
    std::shared_lock lk(m_lock);
    // The returned copy is made while the lock is still held, so a concurrent set() cannot change
    // the string halfway through.
    return m_value;
}

void config_string_value::get(zcl::string_base& out) {
    const std::string text = get();
    out.set_bounded(text.c_str(), text.size());
}

// Null counts as the empty text. get() is called only for its loading effect and must stay outside
// the block below, because it takes m_lock itself.
void config_string_value::set(const char* value) {
    const char* text = value ? value : "";
    get();
    {
        std::unique_lock lk(m_lock);
        if (m_value == text) return;
        m_value = text;
    }
    tlyn::configStore::get()->setConfigString(key(), text);
}

void config_string_value::set_data_raw(stream_reader* stream, std::size_t size, abort_callback& abort) {
    set(stream->read_string(size, abort).c_str());
}

// ---- blob ----

config_blob_value::config_blob_value(const GUID& guid, const void* default_data, std::size_t default_size)
    : store_value_base(guid) {
    // With a size of 0, m_default stays an empty pointer, which same_bytes treats like a block of
    // no bytes.
    if (default_size > 0) m_default = tlyn::makeMemBlock(default_data, default_size);
}

void config_blob_value::load() {
    ensure_loaded([this] {
        tlyn::memBlock::ptr block = tlyn::configStore::get()->getConfigBlob(key(), m_default);
        std::unique_lock lk(m_lock);
        m_value = std::move(block);
    });
}

tlyn::memBlock::ptr config_blob_value::get() {
    load();
    std::shared_lock lk(m_lock);
    return m_value;
}

// Replaces the value without comparing. An empty pointer and a block of size 0 both delete the
// store's entry instead of writing an empty blob.
void config_blob_value::store(tlyn::memBlock::ptr block) {
    const bool empty = block.is_empty() || block->size() == 0;
    {
        std::unique_lock lk(m_lock);
        m_value = block;
    }
    tlyn::configStore::ptr api = tlyn::configStore::get();
    if (empty)
        api->deleteConfigBlob(key());
    else
        api->setConfigBlob(key(), block);
}

void config_blob_value::set(const tlyn::memBlock::ptr& block) {
    load();
    {
        std::shared_lock lk(m_lock);
        // Compares the block pointers, not their contents: an equal copy in another block is still
        // written. Callers that want the bytes compared use set_if_changed.
        if (m_value == block) return;
    }
    store(block);
}

void config_blob_value::set(const void* data, std::size_t size) {
    set(tlyn::makeMemBlock(data, size));
}

namespace {

bool same_bytes(const tlyn::memBlock::ptr& a, const void* data, std::size_t size) {
    const std::size_t have = a.is_valid() ? a->size() : 0;
    if (have != size) return false;
    // The size test comes first because a may be an empty pointer and data null when there are no
    // bytes; neither may then reach memcmp.
    return size == 0 || std::memcmp(a->data(), data, size) == 0;
}

} // namespace

void config_blob_value::set_if_changed(const void* data, std::size_t size) {
    if (same_bytes(get(), data, size)) return;
    store(tlyn::makeMemBlock(data, size));
}

void config_blob_value::set_if_changed(const tlyn::memBlock::ptr& block) {
    // An empty pointer cannot be asked for its data, so it is passed on as zero bytes, which does
    // nothing when the value is already empty and otherwise deletes the stored blob.
    if (block.is_empty()) {
        set_if_changed(nullptr, 0);
        return;
    }
    if (same_bytes(get(), block->data(), block->size())) return;
    store(block);
}

void config_blob_value::set_data_raw(stream_reader* stream, std::size_t size, abort_callback& abort) {
    const zcl::stringLite bytes = stream->read_string(size, abort);
    set(tlyn::makeMemBlock(bytes.c_str(), bytes.length()));
}
