// The album-art manager service.
#include "player/properties/album_art/album_art_manager_impl.h"

#include <cstring>
#include <mutex>

#include "platform/shared/bugcheck.h"
#include "player/properties/album_art/extern_art.h"
#include "player/properties/album_art/search_paths.h"
#include "player/shell/preferences/album_art_config.h"
#include "player/shell/ui/relative_paths.h"
#include "sdk/config/advconfig.h"
#include "sdk/filesystem/file_lock.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/metadb/metadb.h"
#include "sdk/service/exceptions.h"
#include "sdk/titleformat/titleformat.h"

namespace album_art {

namespace fs = tamberlyne_io;

// Gathers one picture per art type for a set of tracks. open_art runs the embedded and the
// external pass into separate results, merges them by the radio settings, and then lets the
// fallback sources fill the types still empty; with embedded pictures off, the external pass
// writes straight into the final result. The passes store through set_picture and add_path, and a
// type without an entry has no picture. An abort leaves as an exception, so a caller gets a
// finished result or none. The reader from open_stub stands apart and loads the user's chosen
// files on demand.
advconfig_radio_factory
    cfg_preferLarger("Prefer larger", "albumArt.preferLarger",
                     {0xE7E2D6D3, 0xA70A, 0x4A43, {0x9C, 0x68, 0x51, 0x55, 0xCD, 0x02, 0x81, 0xC8}},
                     advconfig_branch_album_art_sources, 0, true);
advconfig_radio_factory
    cfg_preferExternal("Prefer external", "albumArt.preferExternal",
                       {0x275DA507, 0x69D7, 0x4816, {0xB4, 0xC8, 0x3E, 0x46, 0x7E, 0x98, 0xCA, 0xB1}},
                       advconfig_branch_album_art_sources, 1, false);
advconfig_radio_factory
    cfg_preferEmbedded("Prefer embedded", "albumArt.preferEmbedded",
                       {0xA7747613, 0x4848, 0x4C5D, {0x94, 0x6C, 0xD6, 0xB6, 0x09, 0xAE, 0xE9, 0x7F}},
                       advconfig_branch_album_art_sources, 2, false);

namespace {

// Owns its paths, so a list handed out by query_paths does not depend on the reader it came from.
// Pointers from get_path last as long as the list; an index at or past the count gives null.
class path_list : public album_art_path_list {
public:
    explicit path_list(std::vector<std::string> paths) : m_paths(std::move(paths)) {}
    const char* get_path(std::size_t index) override {
        return index < m_paths.size() ? m_paths[index].c_str() : nullptr;
    }
    std::size_t get_count() override { return m_paths.size(); }

private:
    std::vector<std::string> m_paths;
};

// Null means the shell does not know the type: default_config then offers no pattern, and the stub
// reader reports no picture.
const tlyn_shell::album_art_type* known_type(const GUID& type) {
    for (const tlyn_shell::album_art_type& known : tlyn_shell::album_art_types())
        if (known.guid == type) return &known;
    return nullptr;
}

// The configuration callers get without giving one: the stored patterns of
// the four known types, embedded pictures and fallback sources.
class default_config : public art_search_config {
public:
    bool pattern_for_type(zcl::string_base& out, const GUID& type) override {
        const tlyn_shell::album_art_type* known = known_type(type);
        if (!known) return false;
        out.set_bounded(tlyn_shell::get_album_art_pattern(*known).c_str());
        return true;
    }
    bool use_embedded() override { return true; }
    bool use_fallbacks() override { return true; }
};

service_impl_single_t<default_config> g_defaultConfig;

std::vector<GUID> listOf(const zcl::list_base_const_t<GUID>& types) {
    std::vector<GUID> out;
    for (std::size_t i = 0; i < types.get_count(); ++i) {
        GUID g;
        types.get_item(g, i);
        out.push_back(g);
    }
    return out;
}

// Shows a vector through the list interface without copying it. The vector must outlive this
// object, and get_item does not check its index, which must be below get_count.
class guid_list final : public zcl::list_base_const_t<GUID> {
public:
    explicit guid_list(const std::vector<GUID>& items) : m_items(items) {}
    std::size_t get_count() const override { return m_items.size(); }
    void get_item(GUID& out, std::size_t index) const override { out = m_items[index]; }

private:
    const std::vector<GUID>& m_items;
};

// The reader of the track that is being examined, kept across tracks of one
// file.
class embedded_art_holder {
public:
    // The result says whether the track needs examining, not whether a file was opened. A second
    // track of the file already open gives false, as the same reader would repeat its answers. A
    // remote or unreadable file gives true with a null reader, which makes embeddedPass count the
    // types as missing. A further failure gives false, since the first one has already ruled the
    // types out.
    bool open_holder(const std::string& path, fs::abort_callback& abort) {
        const bool usedBefore = m_used;
        m_used = true;
        if (m_reader.is_valid() && path == m_path) return false;
        const bool hadReader = m_reader.is_valid();
        m_reader.release();
        m_path.clear();
        fs::filesystem::ptr owner = fs::filesystem::g_get_interface(path.c_str());
        if (owner.is_valid() && owner->is_remote(path.c_str())) return hadReader || !usedBefore;
        try {
            fs::file_lock::ptr lock =
                fs::file_lock_manager::get()->acquire(path.c_str(), fs::file_lock_manager::lock_read, abort);
            m_reader = album_art_extractor_open(path.c_str(), fs::file_ptr(), abort);
            m_path = path;
            return true;
        } catch (const fs::exception_io&) {
            return hadReader || !usedBefore;
        }
    }
    album_art_extractor_instance* reader() { return m_reader.get_ptr(); }

private:
    service_ptr_t<album_art_extractor_instance> m_reader;
    std::string m_path;
    bool m_used = false;
};

// A type keeps its picture while the examined tracks agree on it. The first missing or different
// picture removes it from result and enters it in excluded, so that a later track cannot bring it
// back. With pictures P, none, P, the first track stores P, the second excludes the type and the
// third is no longer asked for it.
void embeddedPass(album_art_result& result, const zcl::list_base_const_t<metadb_handle_ptr>& items,
                  const std::vector<GUID>& types, fs::abort_callback& abort) {
    service_ptr_t<titleformat_object> grouping;
    if (!titleformat_compiler::get()->compile(grouping, "%album artist%\t%album%\t%disc%\t%date%\t%genre%"))
        uBugCheck("album_art_manager_v2::open");
    std::map<GUID, bool, guidLess> excluded;
    embedded_art_holder holder;
    std::string lastGroup;
    for (std::size_t t = 0; t < items.get_count(); ++t) {
        if (excluded.size() >= types.size()) break;
        fs::throw_exception_aborted(abort);
        metadb_handle_ptr track;
        items.get_item(track, t);
        zcl::stringLite group;
        track->format_title(nullptr, group, grouping.get_ptr(), nullptr);
        // A track with the same tags as the one before it is taken to share its picture and is not
        // opened. The comparison reaches back one track, not to all earlier groups: for groups A A
        // B A, tracks 0, 2 and 3 go on to be examined.
        if (t > 0 && lastGroup == group.c_str()) continue;
        lastGroup = group.c_str();
        const std::string path = track->get_location().get_path();
        if (!holder.open_holder(path, abort)) continue;
        for (const GUID& type : types) {
            fs::throw_exception_aborted(abort);
            if (excluded.count(type)) continue;
            tlyn::memBlock::ptr picture;
            if (holder.reader()) {
                try {
                    picture = holder.reader()->query(type, abort);
                } catch (const exception_album_art_not_found&) {
                    picture.release();
                }
            }
            if (picture.is_empty()) {
                result.set_picture(type, {});
                excluded[type] = true;
            } else if (result.has(type)) {
                if (same_picture(result.m_map[type].data, picture)) {
                    result.add_path(type, path);
                } else {
                    result.set_picture(type, {});
                    excluded[type] = true;
                }
            } else {
                result.set_picture(type, picture);
                result.add_path(type, path);
            }
        }
    }
}

// Takes the first candidate that can be read for a type, in the order of the search paths. One
// finder serves all the types, so a folder listed for one type is not listed again for another.
void externalPass(album_art_result& result, const zcl::list_base_const_t<metadb_handle_ptr>& items,
                  const std::vector<GUID>& types, art_search_config& config, fs::abort_callback& abort) {
    extern_art_finder finder;
    for (const GUID& type : types) {
        fs::throw_exception_aborted(abort);
        // open_art passes a result that is still empty, so this skips a type that stands twice in
        // the list and was already found.
        if (result.has(type)) continue;
        zcl::stringLite pattern;
        if (!config.pattern_for_type(pattern, type)) continue;
        for (const std::string& candidate : MakeSearchPaths_V2(items, pattern.c_str(), abort)) {
            try {
                extern_art_t found = finder.find(candidate, abort);
                result.set_picture(type, found.data);
                result.add_path(type, found.path);
                break;
            } catch (const fs::exception_aborted&) {
                // Must come before the general handler, which would otherwise swallow the abort
                // and go on to the next candidate.
                throw;
            } catch (const std::exception&) {
                // Nothing there, or unreadable: the next candidate.
            }
        }
    }
}

// Asks the sources in enumeration order and offers each one just the types still without a
// picture. A type answered by one source is therefore not offered to the next, and the enumeration
// ends early when nothing is missing.
void fallbacks(album_art_result& result, const zcl::list_base_const_t<metadb_handle_ptr>& items,
               const std::vector<GUID>& types, fs::abort_callback& abort) {
    std::vector<GUID> missing = types;
    service_enum_t<art_fallback_source> sources;
    service_ptr_t<art_fallback_source> source;
    while (sources.next(source)) {
        std::erase_if(missing, [&](const GUID& g) { return result.has(g); });
        if (missing.empty()) break;
        service_ptr_t<album_art_extractor_instance_v2> reader;
        try {
            // The temporary guid_list refers to missing and ends with this statement, so missing
            // must stay unchanged while open runs.
            reader = source->open(items, guid_list(missing), abort);
        } catch (const fs::exception_aborted&) {
            throw;
        } catch (const fs::exception_io&) {
            continue;
        }
        for (const GUID& type : missing) {
            tlyn::memBlock::ptr data;
            service_ptr_t<album_art_path_list> paths;
            try {
                data = reader->query(type, abort);
                // Fetched before result is touched: if either call throws, the type stays without
                // an entry instead of having a picture that lacks its paths.
                paths = reader->query_paths(type, abort);
            } catch (const fs::exception_aborted&) {
                throw;
            } catch (const fs::exception_io&) {
                continue;
            }
            if (result.has(type) && result.m_map[type].data->size() >= data->size()) continue;
            result.set_picture(type, data);
            for (std::size_t i = 0; paths.is_valid() && i < paths->get_count(); ++i)
                result.add_path(type, paths->get_path(i));
        }
    }
}

// The pictures the user chose for types nothing else answers. Each type's
// setting is read on its first query and kept for the reader's lifetime.
class stub_art_reader : public album_art_extractor_instance_v2 {
public:
    // The record is read after lookup has released its lock. This works because a cached record is
    // not changed or erased later, and std::map keeps its address through further insertions.
    tlyn::memBlock::ptr query(const GUID& what, fs::abort_callback& abort) override {
        return lookup(what, abort).data;
    }
    service_ptr_t<album_art_path_list> query_paths(const GUID& what, fs::abort_callback& abort) override {
        return new service_impl_t<path_list>(lookup(what, abort).paths);
    }

private:
    // Answers from the two maps first, then from the setting and its file. The lock is held during
    // the file read, so two threads asking for one type cause a single read, while a query for
    // another type waits.
    const album_art_result::record& lookup(const GUID& type, fs::abort_callback& abort) {
        std::lock_guard guard(m_lock);
        if (m_none.count(type)) throw exception_album_art_not_found();
        auto cached = m_cache.find(type);
        if (cached != m_cache.end()) return cached->second;
        album_art_result::record filled;
        try {
            const tlyn_shell::album_art_type* known = known_type(type);
            std::string path = known ? tlyn_shell::get_album_art_stub(*known) : std::string();
            if (path.empty()) {
                m_none[type] = true;
                throw exception_album_art_not_found();
            }
            zcl::stringLite resolved;
            if (tlyn_shell::resolve_profile_relative_path(path.c_str(), resolved, true)) path = resolved.c_str();
            filled.data = read_art_file(path.c_str(), abort);
            filled.paths.push_back(path);
        } catch (const fs::exception_aborted&) {
            // An abort enters neither map, so the next query for the type tries again.
            throw;
        } catch (const fs::exception_io&) {
            // A failed read is remembered like an empty setting: this reader keeps answering not
            // found even if the file appears later.
            m_none[type] = true;
            throw exception_album_art_not_found();
        }
        return m_cache[type] = std::move(filled);
    }

    std::mutex m_lock; // guards both maps
    std::map<GUID, album_art_result::record, guidLess> m_cache;
    std::map<GUID, bool, guidLess> m_none;
};

class album_art_manager_impl : public album_art_manager_v3 {
public:
    using album_art_manager_v3::open;
    service_ptr_t<album_art_extractor_instance_v2>
    open(const zcl::list_base_const_t<metadb_handle_ptr>& items, const zcl::list_base_const_t<GUID>& types,
         fs::abort_callback& abort) override {
        return open(items, types, nullptr, abort);
    }
    // Reads nothing yet. The new reader starts with empty maps, so it sees settings changed since
    // an earlier reader cached them.
    service_ptr_t<album_art_extractor_instance_v2> open_stub(fs::abort_callback&) override {
        return new service_impl_t<stub_art_reader>();
    }
    service_ptr_t<album_art_extractor_instance_v2>
    open(const zcl::list_base_const_t<metadb_handle_ptr>& items, const zcl::list_base_const_t<GUID>& types,
         art_search_config* config, fs::abort_callback& abort) override {
        return open_art(items, types, config, abort);
    }
};

service_factory_single_t<album_art_manager_impl, album_art_manager_v2> g_manager;

} // namespace

tlyn::memBlock::ptr album_art_result::query(const GUID& what, fs::abort_callback&) {
    auto it = m_map.find(what);
    if (it == m_map.end()) throw exception_album_art_not_found();
    return it->second.data;
}

service_ptr_t<album_art_path_list> album_art_result::query_paths(const GUID& what, fs::abort_callback&) {
    auto it = m_map.find(what);
    if (it == m_map.end()) throw exception_album_art_not_found();
    return new service_impl_t<path_list>(it->second.paths);
}

void album_art_result::set_picture(const GUID& type, const tlyn::memBlock::ptr& data) {
    if (data.is_empty()) {
        m_map.erase(type);
        return;
    }
    record& r = m_map[type];
    r.data = data;
    r.paths.clear();
}

// Call set_picture first. For a type without an entry, operator[] would create a record with null
// data, which has() counts as present.
void album_art_result::add_path(const GUID& type, const std::string& path) {
    m_map[type].paths.push_back(path);
}

// Neither pointer may be null. Comparing the sizes first keeps memcmp within both blocks, and two
// empty blocks are equal without their data pointers being used.
bool same_picture(const tlyn::memBlock::ptr& a, const tlyn::memBlock::ptr& b) {
    return a->size() == b->size() && (a->size() == 0 || std::memcmp(a->data(), b->data(), a->size()) == 0);
}

service_ptr_t<album_art_result> open_art(const zcl::list_base_const_t<metadb_handle_ptr>& items,
                                         const zcl::list_base_const_t<GUID>& typeList,
                                         art_search_config* config, fs::abort_callback& abort) {
    if (!config) config = &g_defaultConfig;
    const std::vector<GUID> types = listOf(typeList);
    service_ptr_t<album_art_result> result = new service_impl_t<album_art_result>();
    if (config->use_embedded()) {
        embeddedPass(*result, items, types, abort);
        service_ptr_t<album_art_result> externalResult = new service_impl_t<album_art_result>();
        album_art_result& external = *externalResult;
        externalPass(external, items, types, *config, abort);
        const bool preferEmbedded = cfg_preferEmbedded.get_static_instance().get_state();
        const bool preferExternal = cfg_preferExternal.get_static_instance().get_state();
        // Types found by the embedded pass alone are not visited and stay. For a type found by
        // both, the embedded setting is tested first, then the external one; otherwise the byte
        // count decides, not the pixel dimensions. An external picture of 300 KB replaces an
        // embedded one of 200 KB, while equal sizes keep the embedded one.
        for (const auto& [type, rec] : external.m_map) {
            const bool held = result->has(type);
            bool take;
            if (preferEmbedded)
                take = !held;
            else if (preferExternal)
                take = true;
            else
                take = !held || rec.data->size() > result->m_map[type].data->size();
            // Copies the whole record, so the new picture brings its own paths and those of the
            // tracks go.
            if (take) result->m_map[type] = rec;
        }
    } else {
        externalPass(*result, items, types, *config, abort);
    }
    if (config->use_fallbacks()) fallbacks(*result, items, types, abort);
    return result;
}

} // namespace album_art
