/*
 * Reads and writes advanced settings through the configuration store and finds an entry by GUID
 * among the registered ones. A checkbox is kept as 0 or 1, a text as text, a number as an integer
 * that is clamped both on its way in and on its way out. Nothing is cached here, so each read
 * hands the store the entry's default for a key that holds nothing, and reset() only has to delete
 * the key. Legacy import ends in the same setters that ordinary edits use, so imported values obey
 * the same rules.
 */
#include "sdk/config/advconfig_impl.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sdk/config/config_store.h"
#include "sdk/filesystem/file.h"
#include "sdk/config/legacy_number.h"

using tamberlyne_io::abort_callback;
using tamberlyne_io::stream_reader;

namespace {

// Null gives an empty text whatever the length. With an explicit length the buffer needs no
// terminator, since strnlen stops at length or at the first NUL: the 5 bytes a, b, NUL, c, d give
// "ab".
std::string counted_text(const char* text, std::size_t length) {
    if (!text) return {};
    return std::string(text, length == SIZE_MAX ? std::strlen(text) : strnlen(text, length));
}

// A whole number with nothing but blanks around it.
bool parse_integer(const std::string& text, int64_t& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoll reports overflow through errno but never clears it, so a stale ERANGE from an
    // earlier call would reject a good number.
    errno = 0;
    const long long v = std::strtoll(begin, &end, 10);
    // end == begin means no digits were found, as in "" or "abc". strtoll skips leading blanks
    // itself, so only trailing ones need the loop below.
    if (end == begin || errno == ERANGE) return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    // "42 " passes, while "42x" and "4.5" fail here. out is written only on success.
    if (*end != 0) return false;
    out = v;
    return true;
}

} // namespace

// ---- checkbox ----

advconfig_entry_checkbox::advconfig_entry_checkbox(const advconfig_entry_info& info, bool default_state,
                                                   bool radio)
    : advconfig_entry_identity(info), m_default(default_state), m_radio(radio) {}

void advconfig_entry_checkbox::reset() {
    tlyn::configStore::get()->deleteConfigInt(key());
}

bool advconfig_entry_checkbox::get_state() {
    return tlyn::configStore::get()->getConfigInt(key(), m_default ? 1 : 0) != 0;
}

void advconfig_entry_checkbox::set_state(bool state) {
    tlyn::configStore::get()->setConfigInt(key(), state ? 1 : 0);
}

// Reads a single byte whatever the record's size; cfg_var_import_legacy skips what a variable
// leaves unread.
void advconfig_entry_checkbox::import_legacy(stream_reader* stream, std::size_t, abort_callback& abort) {
    uint8_t byte = 0;
    if (stream->read(&byte, 1, abort) < 1) return;
    set_state(byte != 0);
}

// ---- text ----

advconfig_entry_string::advconfig_entry_string(const advconfig_entry_info& info, const char* default_text,
                                               uint32_t flags)
    : advconfig_entry_identity(info), m_default(default_text ? default_text : ""), m_flags(flags) {}

void advconfig_entry_string::reset() {
    tlyn::configStore::get()->deleteConfigString(key());
}

void advconfig_entry_string::get_state(zcl::string_base& out) {
    const std::string text = tlyn::configStore::get()->getConfigStringText(key(), m_default.c_str());
    out.set_bounded(text.c_str(), text.size());
}

void advconfig_entry_string::set_state(const char* text, std::size_t length) {
    tlyn::configStore::get()->setConfigString(key(), counted_text(text, length).c_str());
}

void advconfig_entry_string::get_default_state(zcl::string_base& out) {
    out.set_bounded(m_default.c_str());
}

void advconfig_entry_string::validate(const char* text, zcl::string_base& out) {
    out.set_bounded(text ? text : "");
}

void advconfig_entry_string::import_legacy(stream_reader* stream, std::size_t size, abort_callback& abort) {
    set_state(stream->read_string(size, abort).c_str());
}

// ---- number ----

advconfig_entry_integer::advconfig_entry_integer(const advconfig_entry_info& info, int64_t default_value,
                                                 int64_t minimum, int64_t maximum)
    : advconfig_entry_identity(info), m_default(default_value), m_minimum(minimum), m_maximum(maximum) {}

void advconfig_entry_integer::reset() {
    tlyn::configStore::get()->deleteConfigInt(key());
}

int64_t advconfig_entry_integer::get_value() {
    // The store may hold a value written past the entry (an older version,
    // a hand-edited profile): readers see it within the range as well.
    return std::clamp(tlyn::configStore::get()->getConfigInt(key(), m_default), m_minimum, m_maximum);
}

void advconfig_entry_integer::set_value(int64_t value) {
    tlyn::configStore::get()->setConfigInt(key(), std::clamp(value, m_minimum, m_maximum));
}

void advconfig_entry_integer::get_state(zcl::string_base& out) {
    out.set_bounded(std::to_string(get_value()).c_str());
}

// Text that does not parse leaves the store alone, but a number outside the range is stored
// clamped: with a range of 0..100, "250" stores 100 and "abc" stores nothing.
void advconfig_entry_integer::set_state(const char* text, std::size_t length) {
    int64_t value;
    if (parse_integer(counted_text(text, length), value)) set_value(value);
}

void advconfig_entry_integer::get_default_state(zcl::string_base& out) {
    out.set_bounded(std::to_string(m_default).c_str());
}

// Stores nothing; it gives the text the entry would show after set_state with the same input. With
// a range of 0..100 and 40 stored, "250" gives "100" and "abc" gives "40".
void advconfig_entry_integer::validate(const char* text, zcl::string_base& out) {
    int64_t value;
    if (!parse_integer(counted_text(text, SIZE_MAX), value)) value = get_value();
    out.set_bounded(std::to_string(std::clamp(value, m_minimum, m_maximum)).c_str());
}

void advconfig_entry_integer::import_legacy(stream_reader* stream, std::size_t size, abort_callback& abort) {
    if (const auto value = read_legacy_integer(*stream, size, abort)) set_value(*value);
}

// ---- lookups ----

bool advconfig_find_by_guid(const GUID& guid, const GUID& interface_guid, service_ptr& out) {
    service_enum_t<advconfig_item> entries;
    service_ptr_t<advconfig_item> entry;
    while (entries.next(entry)) {
        // The first entry with the GUID settles the search: if it lacks the interface the result
        // is false, and later entries are not tried.
        if (entry->get_guid() == guid) return entry->service_query(out, interface_guid);
    }
    return false;
}

bool advconfig_is_branch(const service_ptr_t<advconfig_item>& entry) {
    service_ptr_t<advconfig_branch_item> branch;
    return entry.service_query_t(branch);
}
