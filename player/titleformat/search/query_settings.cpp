// The search settings and their advanced-settings entries.
#include "player/titleformat/search/query_settings.h"

#include "foundation/zcl/utf8.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/config/config_store.h"

namespace search_tools {

namespace {

constexpr const char* asymmetric_key = "serach.asymmetric"; // spelled so in stored profiles
constexpr const char* exclude_key = "search.simple.excludeFields";
constexpr const char* restrict_key = "search.simple.restrictFields";
// Serves both as the default of the settings entry and as the fallback when the store has no
// value; query_settings repeats the same text as its built-in default, so the two must change
// together.
constexpr const char* exclude_default = "CUESHEET;LOGFILE";
// Changing an entry takes effect after a restart: the values are read once.
constexpr uint32_t restart_flag = 2;

constexpr GUID search_branch = {0xBA90A309, 0x66CD, 0x41B9, {0xB2, 0x5F, 0x32, 0x79, 0x43, 0xBB, 0xC0, 0x31}};
constexpr GUID simple_branch = {0xACB730CD, 0x1D59, 0x41A5, {0xA5, 0x5F, 0x2D, 0x90, 0x1B, 0x6E, 0x41, 0xCC}};

advconfig_branch_factory g_search_branch("Search", search_branch, advconfig_branch_tools, 0.0);
advconfig_branch_factory g_simple_branch("Simple search", simple_branch, search_branch, 10.0);
advconfig_checkbox_factory
    g_asymmetric("Asymmetric matching: lower-case and plain letters also find capitals and accented letters",
                 asymmetric_key,
                 {0xE66F047F, 0x5C43, 0x4005, {0xB5, 0x34, 0x30, 0xBA, 0xB7, 0x24, 0x7B, 0x14}},
                 search_branch, 0.0, true, restart_flag);
advconfig_string_factory
    g_exclude("Fields to ignore (separated by ;)", exclude_key,
              {0xC1FA7BF9, 0xF3EF, 0x4D16, {0xA8, 0x98, 0x2A, 0x42, 0x93, 0x1C, 0x33, 0x9D}}, simple_branch,
              0.0, exclude_default, 0, restart_flag);
// An empty list means no restriction: passes() then lets through whatever is not excluded.
advconfig_string_factory
    g_restrict("Only these fields, if any (separated by ;)", restrict_key,
               {0x5005FD53, 0x3183, 0x4B25, {0x96, 0x2F, 0x46, 0xF4, 0x51, 0x68, 0x26, 0x49}}, simple_branch,
               1.0, "", 0, restart_flag);
// Not part of query_settings: query_settings_process reads the other three entries and leaves this
// one alone.
advconfig_string_factory
    g_index_fields("Fields that search indexes keep value maps for (separated by ;)", "search.indexFields",
                   {0x958A73F5, 0x3C06, 0x4672, {0xA0, 0xE2, 0x30, 0x1C, 0x87, 0xA1, 0xAC, 0x23}},
                   search_branch, 1.0, "%rating%;genre;artist", 0, restart_flag);

} // namespace

// Orders both sets, so names that differ just in ASCII case are one element: "Genre" and "GENRE"
// in a list are stored once.
int field_selection::less_nocase::compare(const char* a, const char* b) {
    return zcl::strcmp_nocase_ascii(a, b);
}

// "CUESHEET;;LOGFILE " gives "CUESHEET" and "LOGFILE " with its trailing space, which then matches
// no field called "LOGFILE".
field_selection::field_selection(std::string_view excluded, std::string_view restricted) {
    const auto split = [](std::string_view list, auto& out) {
        while (!list.empty()) {
            const std::size_t cut = list.find(';');
            const std::string_view name = list.substr(0, cut);
            if (!name.empty()) out.emplace(name);
            // The last name has no ';' after it. Stopping here also keeps cut + 1 below from
            // wrapping around to 0, which would loop forever.
            if (cut == std::string_view::npos) break;
            list.remove_prefix(cut + 1);
        }
    };
    split(excluded, m_excluded);
    split(restricted, m_restricted);
}

// Exclusion wins: a name on both lists does not pass. The name must be a NUL-terminated string.
bool field_selection::passes(const char* name) const {
    if (m_excluded.find(name) != m_excluded.end()) return false;
    return m_restricted.empty() || m_restricted.find(name) != m_restricted.end();
}

const query_settings& query_settings_process() {
    // A function-local static is built once even when several threads call first at the same time;
    // the others wait for it.
    static const query_settings settings = [] {
        query_settings read;
        service_ptr_t<tlyn::configStore> store;
        // The defaults returned here are kept too: a store that turns up later in the run is not
        // consulted.
        if (!std_api_try_get(store)) return read;
        read.asymmetric = store->getConfigBool(asymmetric_key, true);
        read.fields =
            std::make_shared<field_selection>(store->getConfigStringText(exclude_key, exclude_default),
                                              store->getConfigStringText(restrict_key, ""));
        return read;
    }();
    return settings;
}

} // namespace search_tools
