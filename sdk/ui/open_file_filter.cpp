/*
 * Gathers file masks from two service enumerations, playlist loaders and input file types, into
 * sorted sets, then writes the groups in a fixed order as one string. Each accepted mask goes both
 * into its own group and into the set of all supported types.
 */
#include "sdk/ui/open_file_filter.h"

#include "foundation/zcl/utf8.h"
#include "sdk/input/input_file_type.h"
#include "sdk/playlist/playlist_loader.h"

#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

// Letter case does not count: "*.MP3" after "*.mp3" adds nothing, and the first spelling stays.
// Type names that differ only in case share a group likewise.
struct no_case_less {
    bool operator()(const std::string& a, const std::string& b) const {
        return zcl::stricmp_utf8(a.c_str(), b.c_str()) < 0;
    }
};

using mask_set = std::set<std::string, no_case_less>;

// Masks "*.a" and "*.b" under "X" append "X|*.a;*.b|"; the closing bar lets the next group follow
// directly. An empty set appends nothing, not even its label.
void add_group(std::string& out, const char* label, const mask_set& masks) {
    if (masks.empty()) return;
    out += label;
    out += '|';
    bool first = true;
    for (const std::string& mask : masks) {
        if (!first) out += ';';
        out += mask;
        first = false;
    }
    out += '|';
}

} // namespace

void build_open_file_filter(zcl::string_base& out) {
    mask_set supported, playlists, archives;
    std::map<std::string, mask_set, no_case_less> types;

    service_enum_t<playlist_loader> loaders;
    service_ptr_t<playlist_loader> loader;
    while (loaders.next(loader)) {
        if (!loader->is_associatable()) continue;
        const std::string mask = std::string("*.") + loader->get_extension();
        playlists.insert(mask);
        supported.insert(mask);
    }

    service_enum_t<input_file_type> inputs;
    service_ptr_t<input_file_type> input;
    while (inputs.next(input)) {
        const std::size_t count = input->get_count();
        for (std::size_t i = 0; i < count; ++i) {
            zcl::stringLite name, mask;
            // Skips this one type; the input's remaining types are still read.
            if (!input->get_name(i, name) || !input->get_mask(i, mask)) continue;
            // "|" separates the groups of the list.
            if (std::strchr(name.c_str(), '|') || std::strchr(mask.c_str(), '|')) continue;
            types[name.c_str()].insert(mask.c_str());
            supported.insert(mask.c_str());
        }
    }

    std::string text;
    add_group(text, "All files", mask_set{"*.*"});
    add_group(text, "All supported media types", supported);
    add_group(text, "Playlists", playlists);
    add_group(text, "Archives", archives);
    for (const auto& [name, masks] : types) add_group(text, name.c_str(), masks);
    out.set_bounded(text.c_str());
}
