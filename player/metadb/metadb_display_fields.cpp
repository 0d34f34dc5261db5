#include "player/metadb/metadb_display_fields.h"

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/format.h"
#include "foundation/zcl/stringLite.h"
#include "player/core/components/core_identity.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/service/initquit.h"

namespace {

constexpr uint16_t no_entry = 0xFFFF;
constexpr std::size_t bucket_count = 4096;

char lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// FNV-1a over the lower-cased bytes: one short loop, without a copy of the
// name.
uint32_t name_hash(const char* name, std::size_t length) {
    uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < length; ++i)
        hash = (hash ^ static_cast<unsigned char>(lower_ascii(name[i]))) * 16777619u;
    return hash;
}

bool name_equal(const std::string& a, const char* b, std::size_t length) {
    if (a.size() != length) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
    return true;
}

// The providers in the service registry's order; a provider that cannot be
// created keeps its number with an empty slot.
struct provider_slot {
    service_ptr_t<metadb_display_field_provider> provider;
    service_ptr_t<metadb_display_field_provider_v2> v2;
};

std::vector<provider_slot> enumerate_providers(core_api_interface* api) {
    std::vector<provider_slot> out;
    if (!api) return out;
    const service_class_ref cls = api->find_service_class(metadb_display_field_provider::class_guid);
    const std::size_t count = api->count_services(cls);
    out.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        service_ptr object;
        if (!api->create_service(object, cls, i) || object.is_empty()) continue;
        out[i].provider = static_cast<metadb_display_field_provider*>(object.get_ptr());
        out[i].provider->service_query_t(out[i].v2);
    }
    return out;
}

// Field names of all providers. The providers are created once, when the
// registry is built, and kept: a look-up then costs one hash and a short
// chain walk, with no service creation.
struct field_registry {
    struct entry {
        uint32_t provider;
        uint32_t field;
        std::string name;
        uint16_t next;
    };
    core_api_interface* api = nullptr;
    std::vector<provider_slot> providers;
    std::vector<uint16_t> buckets;
    std::vector<entry> entries;
    // For each lower-cased first byte, the lengths of the names that begin
    // with it (bit 63 for 63 and more): most fields of a title are no
    // provider's, and this tells so without hashing their names.
    std::array<uint64_t, 256> lengths_by_first{};

    static unsigned length_bit(std::size_t length) { return length < 63 ? unsigned(length) : 63u; }

    void build() {
        if (entries.capacity() < 256) entries.reserve(256);
        api = g_core_api;
        providers = enumerate_providers(api);
        buckets.assign(bucket_count, no_entry);
        entries.clear();
        lengths_by_first.fill(0);
        for (std::size_t i = 0; i < providers.size(); ++i) {
            metadb_display_field_provider* provider = providers[i].provider.get_ptr();
            if (!provider) continue;
            const uint32_t fields = provider->get_field_count();
            for (uint32_t j = 0; j < fields; ++j) {
                zcl::stringLite name;
                provider->get_field_name(j, name);
                if (name.length() == 0) continue;
                if (entries.size() >= no_entry) tlyn_bug_check("display field registry overflow");
                const std::size_t length = name.length();
                const uint32_t bucket = name_hash(name.c_str(), length) & (bucket_count - 1);
                lengths_by_first[static_cast<unsigned char>(lower_ascii(name.c_str()[0]))] |=
                    uint64_t(1) << length_bit(length);
                entries.push_back({static_cast<uint32_t>(i), j, name.c_str(), buckets[bucket]});
                buckets[bucket] = static_cast<uint16_t>(entries.size() - 1);
            }
        }
    }

    // name ends at its first zero byte or after length bytes.
    bool lookup(const char* name, std::size_t length, metadb_handle* handle, const metadb_v2_rec_t* record,
                titleformat_text_out* out, bool& found) const {
        if (length == 0) return false;
        // An empty name has no provider either: its first byte is the zero.
        const uint64_t lengths = lengths_by_first[static_cast<unsigned char>(lower_ascii(name[0]))];
        if (lengths == 0) return false;
        length = ::strnlen(name, length);
        if (!(lengths >> length_bit(length) & 1)) return false;
        const uint32_t bucket = name_hash(name, length) & (bucket_count - 1);
        for (uint16_t at = buckets[bucket]; at != no_entry; at = entries[at].next) {
            const entry& e = entries[at];
            if (!name_equal(e.name, name, length)) continue;
            const provider_slot& slot = providers[e.provider];
            if (record && slot.v2.is_valid())
                found = slot.v2->process_field_v2(e.field, handle, *record, out);
            else
                found = slot.provider->process_field(e.field, handle, out);
            return true;
        }
        return false;
    }
};

// The shared registry. Built once (and again when another service registry
// is installed, or after a reset), then only read: look-ups load the pointer
// without a lock. Replaced registries stay alive until exit, because a
// look-up on another thread may still be walking one.
std::mutex g_build_lock;
std::atomic<const field_registry*> g_registry{nullptr};
// Guarded by g_build_lock. Never destroyed: the registries hold providers of
// plug-ins, whose objects are gone by the time the program's own statics end.
std::vector<std::unique_ptr<field_registry>>& g_built = *new std::vector<std::unique_ptr<field_registry>>;

// Builds the registry for the service registry installed now (or finds it
// built meanwhile); apart from current_registry, so that the look-up every
// field passes through stays a load and a comparison.
[[gnu::noinline]] const field_registry* build_registry() {
    std::lock_guard<std::mutex> guard(g_build_lock);
    const field_registry* registry = g_registry.load(std::memory_order_acquire);
    if (registry && registry->api == g_core_api) return registry;
    auto built = std::make_unique<field_registry>();
    built->build();
    registry = built.get();
    g_built.push_back(std::move(built));
    g_registry.store(registry, std::memory_order_release);
    return registry;
}

inline const field_registry* current_registry() {
    const field_registry* registry = g_registry.load(std::memory_order_acquire);
    if (registry && registry->api == g_core_api) return registry;
    return build_registry();
}

// ---- File statistics ----

const char* const stats_field_names[] = {"last_modified",   "filesize",          "_filesize",
                                         "_timestamp",      "filesize_natural",  "file_created",
                                         "file_attributes", "_timestamp_created"};

class file_stats_provider : public metadb_display_field_provider_v2 {
public:
    uint32_t get_field_count() override { return 8; }
    void get_field_name(uint32_t index, zcl::string_base& out) override {
        if (index >= 8) throw zcl::exception_invalid_params();
        out.set_bounded(stats_field_names[index]);
    }
    bool process_field(uint32_t index, metadb_handle* handle, titleformat_text_out* out) override {
        tamberlyne_io::t_filestats2 stats;
        service_ptr_t<metadb_handle_v3> v3;
        if (handle && handle->service_query_t(v3))
            stats = v3->get_file_stats2();
        else if (handle)
            stats = tamberlyne_io::t_filestats2::from_legacy(handle->get_file_stats());
        return write(index, stats, out);
    }
    bool process_field_v2(uint32_t index, metadb_handle*, const metadb_v2_rec_t& record,
                          titleformat_text_out* out) override {
        if (index >= 8) tlyn_bug_check("file_stats_provider::process_field_v2");
        if (!record.info) return false;
        return write(index, metadb_info_container_stats2(*record.info), out);
    }

private:
    static bool write(uint32_t index, const tamberlyne_io::t_filestats2& s, titleformat_text_out* out) {
        const GUID& kind = titleformat_inputtypes::unknown;
        const bool size_known = s.m_size != tamberlyne_io::filesize_invalid;
        std::string text;
        bool have = true;
        switch (index) {
        case 0:
            have = s.m_timestamp != 0;
            if (have) text = zcl::filetime_to_text(s.m_timestamp).c_str();
            break;
        case 1:
        case 2:
            have = size_known;
            if (have) text = std::to_string(s.m_size);
            break;
        case 3:
            have = s.m_timestamp != 0;
            if (have) text = std::to_string(s.m_timestamp);
            break;
        case 4:
            have = size_known;
            if (have) text = zcl::format_file_size(s.m_size).c_str();
            break;
        case 5:
            have = s.m_timestamp_created != 0;
            if (have) text = zcl::filetime_to_text(s.m_timestamp_created).c_str();
            break;
        case 6: {
            static const std::pair<uint32_t, const char*> words[] = {{1, "read-only"}, {2, "folder"},
                                                                     {4, "hidden"},    {8, "system"},
                                                                     {0x10, "remote"}, {0x20, "network"}};
            for (auto& [bit, word] : words) {
                if (!(s.m_attribs & bit)) continue;
                if (!text.empty()) text += ", ";
                text += word;
            }
            break;
        }
        case 7:
            have = s.m_timestamp_created != 0;
            if (have) text = std::to_string(s.m_timestamp_created);
            break;
        default:
            tlyn_bug_check("file_stats_provider::process_field");
        }
        if (!have) {
            out->write(kind, "?", 1);
            return false;
        }
        out->write(kind, text.data(), text.size());
        return true;
    }
};

class version_provider : public metadb_display_field_provider {
public:
    uint32_t get_field_count() override { return 1; }
    void get_field_name(uint32_t index, zcl::string_base& out) override {
        if (index != 0) tlyn_bug_check("version_provider::get_field_name");
        out.set_bounded("_tamberlyne_version");
    }
    bool process_field(uint32_t, metadb_handle*, titleformat_text_out* out) override {
        out->write(titleformat_inputtypes::unknown, core_identity::full_version);
        return true;
    }
};

service_factory_single_t<file_stats_provider, metadb_display_field_provider> g_file_stats_provider;
service_factory_single_t<version_provider, metadb_display_field_provider> g_version_provider;

// Builds the registry at start-up, before the first title is formatted.
class display_fields_init : public initquit {
public:
    void on_init() override { metadb2::display_fields_build(); }
};
service_factory_single_t<display_fields_init, initquit> g_display_fields_init;

} // namespace

namespace metadb2 {

void display_fields_build() {
    current_registry();
}

void display_fields_reset() {
    std::lock_guard<std::mutex> guard(g_build_lock);
    g_registry.store(nullptr, std::memory_order_release);
}

bool display_field_lookup(const char* name, std::size_t length, metadb_handle* handle,
                          const metadb_v2_rec_t* record, titleformat_text_out* out, bool& found) {
    return current_registry()->lookup(name, length, handle, record, out, found);
}

} // namespace metadb2

bool display_field_hook::process_field(titleformat_text_out* out, const char* name, std::size_t name_length,
                                       bool& found) {
    return metadb2::display_field_lookup(name, name_length, m_handle, &m_record, out, found);
}
