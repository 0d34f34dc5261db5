/*
 * Turns a subsong and a path into one text key and back, and applies two exclusion tests that do
 * not depend on keys. The number is written before the first '+' and can never contain one, so the
 * path follows unescaped and may hold further '+' signs. The hidden-item test combines a file
 * attribute with a checkbox whose registry entry is kept for the life of the process.
 */
#include "sdk/net/location_key.h"

#include <cstring>

#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/utf8.h"
#include "sdk/config/advconfig_impl.h"

std::string make_location_key(const char* path, uint32_t subsong) {
    std::string key = std::to_string(subsong);
    key += '+';
    key += path;
    return key;
}

std::string make_location_key(const playable_location& location) {
    return make_location_key(location.get_path(), location.get_subsong());
}

location_key_view::location_key_view(const char* key) {
    const char* plus = std::strchr(key, '+');
    if (!plus) throw zcl::exception_invalid_params();
    uint32_t value = 0;
    for (const char* p = key; p < plus; ++p) {
        if (*p < '0' || *p > '9') throw zcl::exception_invalid_params();
        // Unsigned arithmetic wraps without error. For 4294967296 the last step has value
        // 429496729 and gives next 0; 0 / 10 differs from 429496729, so the key is refused.
        const uint32_t next = value * 10u + static_cast<uint32_t>(*p - '0');
        // Wrapped past 32 bits when dividing back no longer gives the old value.
        if (next / 10u != value) throw zcl::exception_overflow();
        value = next;
    }
    m_path = plus + 1;
    m_subsong = value;
}

bool is_hidden_for_library(const uint32_t* attributes) {
    // Looked up once; its state is read at every call.
    static const service_ptr_t<advconfig_checkbox_item> entry = [] {
        service_ptr_t<advconfig_checkbox_item> found;
        advconfig_find_by_guid(advconfig_see_hidden_files_guid, found);
        return found;
    }();
    if (entry.is_valid() && entry->get_state()) return false;
    return (*attributes & 0x02) != 0;
}

bool is_never_indexed_name(const char* name) {
    static const char* const extensions[] = {"tmp", "temp", "bak", "bk", "off"};
    static const char* const names[] = {"@Recycle", "#recycle", "$RECYCLE.BIN", "@eaDir", ".git"};
    // Only the text after the last dot counts: "a.mp3.bak" is skipped, "a.bak.mp3" is not. A name
    // without a dot gets an empty extension, which equals none of the entries.
    const char* dot = std::strrchr(name, '.');
    const char* extension = dot ? dot + 1 : "";
    for (const char* skipped : extensions)
        if (zcl::stricmp_ascii_equal(extension, skipped)) return true;
    for (const char* skipped : names)
        if (zcl::stricmp_ascii_equal(name, skipped)) return true;
    return false;
}
