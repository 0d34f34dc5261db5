// The resource registry: one entry per module, type and name, keyed in
// upper case so that lookups ignore ASCII case.
#include "platform/ui/core/resources.h"

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "platform/ui/core/last_error.h"

namespace ui {

namespace {

struct entry {
    HINSTANCE module;
    std::span<const BYTE> bytes;
};

using key = std::tuple<HINSTANCE, std::string, std::string>;

struct registry {
    // Guards the map. Entries are held by pointer so that a handle stays
    // the same while others come and go; a handle is checked against the
    // map before it is used.
    std::mutex mutex;
    std::map<key, std::unique_ptr<entry>> entries;
};

registry& resources() {
    static registry r;
    return r;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The entry the handle names for the module; under the registry's lock.
const entry* named(const registry& r, HINSTANCE module, const void* handle) {
    if (!handle) return nullptr;
    for (const auto& [k, e] : r.entries)
        if (e.get() == handle) return e->module == module ? e.get() : nullptr;
    return nullptr;
}

} // namespace

BOOL register_resource(HINSTANCE module, std::string_view type, std::string_view name, std::span<const BYTE> bytes) {
    if (type.empty() || name.empty()) return FALSE;
    registry& r = resources();
    std::lock_guard lock(r.mutex);
    auto made = std::make_unique<entry>(entry{module, bytes});
    return r.entries.emplace(key{module, upper(type), upper(name)}, std::move(made)).second ? TRUE : FALSE;
}

BOOL unregister_resource(HINSTANCE module, std::string_view type, std::string_view name) {
    registry& r = resources();
    std::lock_guard lock(r.mutex);
    return r.entries.erase(key{module, upper(type), upper(name)}) ? TRUE : FALSE;
}

HRSRC FindResource(HINSTANCE module, std::string_view name, std::string_view type) {
    registry& r = resources();
    std::lock_guard lock(r.mutex);
    auto it = r.entries.find(key{module, upper(type), upper(name)});
    if (it == r.entries.end()) {
        SetLastError(ENOENT);
        return nullptr;
    }
    return reinterpret_cast<HRSRC>(it->second.get());
}

HRSRCDATA LoadResource(HINSTANCE module, HRSRC resource) {
    registry& r = resources();
    std::lock_guard lock(r.mutex);
    return reinterpret_cast<HRSRCDATA>(named(r, module, resource));
}

const void* LockResource(HRSRCDATA data) {
    registry& r = resources();
    std::lock_guard lock(r.mutex);
    for (const auto& [k, e] : r.entries)
        if (e.get() == reinterpret_cast<const entry*>(data)) return e->bytes.empty() ? nullptr : e->bytes.data();
    return nullptr;
}

DWORD SizeofResource(HINSTANCE module, HRSRC resource) {
    registry& r = resources();
    std::lock_guard lock(r.mutex);
    const entry* e = named(r, module, resource);
    return e ? static_cast<DWORD>(e->bytes.size()) : 0;
}

} // namespace ui
