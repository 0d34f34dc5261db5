// MD5 texts and the one-page memory cache.
#include "plugins/video/inet/md5_cache.h"

#include <cstdio>
#include <mutex>
#include <vector>

namespace util {

std::string Md5::Hex() const {
    std::string out;
    char two[3];
    for (uint8_t b : m_digest) {
        // The field is padded to two digits, so byte 0x0a gives "0a"; the third character of the
        // buffer holds the terminating zero.
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

std::string Md5Hex(const std::string& text) {
    Md5 md5;
    md5.Update(text.data(), static_cast<uint32_t>(text.size()));
    md5.Final();
    return md5.Hex();
}

namespace {
struct PageEntry {
    int32_t kind;
    std::string key;
    std::string value;
};
std::mutex g_pagesLock; // guards g_pages
std::vector<PageEntry> g_pages;
} // namespace

std::optional<std::string> PageMemCache::Get(const std::string& key) {
    std::lock_guard lock(g_pagesLock);
    for (const auto& e : g_pages) {
        if (e.kind != 0) continue;
        // The first entry of kind 0 decides the answer, because Put keeps no more than one of
        // them. A different key is therefore a miss without looking further.
        if (e.key == key) return e.value;
        return std::nullopt;
    }
    return std::nullopt;
}

void PageMemCache::Put(const std::string& key, const std::string& value) {
    std::lock_guard lock(g_pagesLock);
    for (auto& e : g_pages) {
        if (e.kind != 0) continue;
        e.key = key;
        e.value = value;
        return;
    }
    // Reached only while no entry of kind 0 exists; later calls overwrite that entry in place.
    g_pages.push_back({0, key, value});
}

} // namespace util
