// The configuration variables' lists, record entry points and the value
// operations of texts and JSON arrays.
#include "plugins/video/core/cfgex.h"
#include "plugins/video/core/cfgex_protobuf.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "foundation/zcl/format.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/protect.h"
#include "sdk/service/exceptions.h"

namespace cfgex {

namespace {

TAM_MODULE_LOCAL base* g_writers = nullptr;
TAM_MODULE_LOCAL info* g_infos = nullptr;

void write_sized(tamberlyne_io::stream_writer& stream, const std::string& bytes,
                 tamberlyne_io::abort_callback& abort) {
    if (bytes.size() > std::numeric_limits<uint32_t>::max()) throw zcl::exception_overflow();
    stream.write_lendian_u32(static_cast<uint32_t>(bytes.size()), abort);
    if (!bytes.empty()) stream.write(bytes.data(), bytes.size(), abort);
}

struct MemoryLimit {
    uint32_t max;
};

std::string read_sized(tamberlyne_io::stream_reader& stream, tamberlyne_io::abort_callback& abort,
                       MemoryLimit limit = {0xFFFFFFFFu}) {
    const uint32_t length = stream.read_lendian_u32(abort);
    if (length > limit.max) throw std::length_error("stored value of " + std::to_string(length) + " bytes is too large");
    std::string bytes;
    // The length comes from the store: read in pieces so that a damaged
    // length fails at the record's end instead of allocating gigabytes.
    char piece[4096];
    uint32_t left = length;
    while (left > 0) {
        const std::size_t want = std::min<uint32_t>(left, sizeof(piece));
        stream.read_object(piece, want, abort);
        bytes.append(piece, want);
        left -= static_cast<uint32_t>(want);
    }
    return bytes;
}

} // namespace

std::string read_sized_payload(tamberlyne_io::stream_reader& stream, tamberlyne_io::abort_callback& abort,
                               uint32_t max_size) {
    MemoryLimit limit{max_size};
    return read_sized(stream, abort, limit);
}

void write_sized_payload(tamberlyne_io::stream_writer& stream, const std::string& bytes,
                         tamberlyne_io::abort_callback& abort) {
    write_sized(stream, bytes, abort);
}

info::info() : m_next(g_infos) {
    g_infos = this;
}

base* writer_list() {
    return g_writers;
}

info* info_list() {
    return g_infos;
}

base::base(const char* key, const GUID& guid) : cfg_var(guid), m_key(key), m_next_writer(g_writers) {
    g_writers = this;
}

base::~base() {
    for (base** at = &g_writers; *at; at = &(*at)->m_next_writer)
        if (*at == this) {
            *at = m_next_writer;
            break;
        }
}

std::string base::name() const {
    if (m_key) return m_key;
    return zcl::guid_to_text(get_guid()).c_str();
}

void base::set_data_raw(tamberlyne_io::stream_reader* stream, std::size_t, tamberlyne_io::abort_callback& abort) {
    try {
        read_payload(*stream, abort);
    } catch (const tamberlyne_io::exception_aborted&) {
        throw;
    } catch (const std::exception& e) {
        util::log::Logger(util::log::Severity::warning)
            << "failed to read cfg " << name() << ", reset to default: " << e.what();
        reset();
        // Every failure of one record stays inside it: the reader skips what
        // is left of the record and the later records still load.
        throw tamberlyne_io::exception_io_data(e.what());
    }
}

void base::store(tamberlyne_io::stream_writer& stream, tamberlyne_io::abort_callback& abort) {
    try {
        write_payload(stream, abort);
    } catch (const std::exception& e) {
        util::log::Logger(util::log::Severity::warning) << "failed to write cfg " << name() << ": " << e.what();
        throw;
    }
}

void base::assign_json(const util::json::Value&) {
    throw zcl::exception_not_implemented();
}

util::json::Value base::to_json() const {
    throw zcl::exception_not_implemented();
}

int enum_from_text(enum_names_t names, const std::string& word) {
    const bool blank = word.empty() || std::any_of(word.begin(), word.end(), [](unsigned char c) {
                           return std::isspace(c) != 0;
                       });
    if (blank) throw std::runtime_error("'" + word + "' is not a single word");
    std::string wanted = word;
    for (char& c : wanted) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string name = names[i];
        for (char& c : name) c = c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == wanted) return static_cast<int>(i);
    }
    throw std::runtime_error("unknown value '" + word + "'");
}

// ---- string ----

std::string string::get() const {
    std::lock_guard lock(m_lock);
    return m_value;
}

void string::set(std::string value) {
    bool fire = false;
    {
        std::lock_guard lock(m_lock);
        if (m_value != value) {
            m_value = std::move(value);
            fire = true;
        }
    }
    if (fire) changed();
}

std::string string::get_default() const {
    std::lock_guard lock(m_lock);
    return m_default;
}

void string::set_default(std::string value) {
    bool fire = false;
    {
        std::lock_guard lock(m_lock);
        if (value == m_default) return;
        if (m_value == m_default) {
            m_value = value;
            fire = true;
        }
        m_default = std::move(value);
    }
    if (fire) changed();
}

bool string::is_modified() const {
    std::lock_guard lock(m_lock);
    return m_value != m_default;
}

void string::reset() {
    set(get_default());
}

void string::assign_json(const util::json::Value& value) {
    if (value.is_null()) return reset();
    set(value.get_str());
}

util::json::Value string::to_json() const {
    std::lock_guard lock(m_lock);
    if (m_value == m_default) return nullptr;
    return m_value;
}

void string::read_payload(tamberlyne_io::stream_reader& stream, tamberlyne_io::abort_callback& abort) {
    uint8_t flag = 0;
    stream.read_object(&flag, 1, abort);
    if (flag == 0) return reset();
    std::string bytes = read_sized(stream, abort);
    if (m_protect) {
        std::string plain;
        if (util::protect::Unseal(bytes, plain)) bytes = std::move(plain);
    }
    set(std::move(bytes));
}

void string::write_payload(tamberlyne_io::stream_writer& stream, tamberlyne_io::abort_callback& abort) const {
    std::string value;
    {
        std::lock_guard lock(m_lock);
        if (m_value != m_default) value = m_value;
        else {
            const uint8_t flag = 0;
            stream.write(&flag, 1, abort);
            return;
        }
    }
    const uint8_t flag = 1;
    stream.write(&flag, 1, abort);
    write_sized(stream, m_protect ? util::protect::Seal(value) : value, abort);
}

// ---- JSON array ----

util::json::Array json_array::get() const {
    std::lock_guard lock(m_lock);
    return m_value;
}

util::json::Array json_array::get_default() const {
    std::lock_guard lock(m_lock);
    return m_default;
}

void json_array::set(util::json::Array value) {
    bool fire = false;
    {
        std::lock_guard lock(m_lock);
        if (m_value != value) {
            m_value = std::move(value);
            fire = true;
        }
    }
    if (fire) changed();
}

void json_array::set_default(util::json::Array value) {
    bool fire = false;
    {
        std::lock_guard lock(m_lock);
        if (value == m_default) return;
        if (m_value == m_default) {
            m_value = value;
            fire = true;
        }
        m_default = std::move(value);
    }
    if (fire) changed();
}

bool json_array::is_modified() const {
    std::lock_guard lock(m_lock);
    return m_value != m_default;
}

void json_array::reset() {
    util::json::Array def;
    {
        std::lock_guard lock(m_lock);
        def = m_default;
    }
    set(std::move(def));
}

void json_array::assign_json(const util::json::Value& value) {
    if (value.is_null()) return reset();
    set(value.get_array());
}

util::json::Value json_array::to_json() const {
    std::lock_guard lock(m_lock);
    if (m_value == m_default) return nullptr;
    return m_value;
}

void json_array::read_payload(tamberlyne_io::stream_reader& stream, tamberlyne_io::abort_callback& abort) {
    uint8_t flag = 0;
    stream.read_object(&flag, 1, abort);
    if (flag == 0) return reset();
    const util::json::Value parsed = util::json::read(read_sized(stream, abort));
    set(parsed.get_array());
}

void json_array::write_payload(tamberlyne_io::stream_writer& stream, tamberlyne_io::abort_callback& abort) const {
    util::json::Array value;
    bool modified;
    {
        std::lock_guard lock(m_lock);
        modified = m_value != m_default;
        if (modified) value = m_value;
    }
    const uint8_t flag = modified ? 1 : 0;
    stream.write(&flag, 1, abort);
    if (modified) write_sized(stream, util::json::write(util::json::Value(std::move(value))), abort);
}

} // namespace cfgex
