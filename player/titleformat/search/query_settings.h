// The search settings the query language reads: whether text matching is
// asymmetric, and which fields a simple search looks at. The program reads
// them once, on first use, and keeps them for the rest of the run; a parse
// may also be given its own settings (tests, tools).
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace search_tools {

// The fields a simple search (and "* HAS") looks at.
class field_selection {
public:
    field_selection() = default;
    // Both lists are split at ';' (empty names dropped, nothing trimmed).
    field_selection(std::string_view excluded, std::string_view restricted);

    // Not excluded, and among the restricted names when there are any;
    // names compare ignoring ASCII case. "PATH" stands for the track's path.
    bool passes(const char* name) const;

private:
    // Looks up plain C strings without making a std::string per field.
    struct less_nocase {
        using is_transparent = void;
        static const char* text(const std::string& s) { return s.c_str(); }
        static const char* text(const char* s) { return s; }
        template <typename A, typename B> bool operator()(const A& a, const B& b) const {
            return compare(text(a), text(b)) < 0;
        }
        static int compare(const char* a, const char* b);
    };
    std::set<std::string, less_nocase> m_excluded;
    std::set<std::string, less_nocase> m_restricted;
};

struct query_settings {
    bool asymmetric = true;
    std::shared_ptr<const field_selection> fields = std::make_shared<field_selection>("CUESHEET;LOGFILE", "");
};

// The program's settings: "serach.asymmetric" (on by default),
// "search.simple.excludeFields" ("CUESHEET;LOGFILE") and
// "search.simple.restrictFields" (empty) from the configuration store, read
// on the first call; the defaults when no store is there. Any thread.
const query_settings& query_settings_process();

} // namespace search_tools
