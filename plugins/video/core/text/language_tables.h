// The constant tables behind the language names: ISO 639-2 languages (with
// their two-letter codes), ISO 15924 scripts (with writing directions) and
// ISO 3166-1 countries.
#pragma once

#include <cstddef>

namespace util::tables {

struct LanguageRow {
    const char* alpha3; // terminology code
    const char* alpha2; // empty for most rows
    const char* name;
};
struct ScriptRow {
    const char* code;
    int numeric;
    const char* name;
    int direction; // 1 left to right, 2 right to left, 3 inherited, 4 top to bottom, 0 none
};
struct CountryRow {
    const char* alpha2;
    const char* alpha3;
    int numeric;
    const char* name;
};

extern const LanguageRow kLanguages[];
extern const std::size_t kLanguageCount;
extern const ScriptRow kScripts[];
extern const std::size_t kScriptCount;
extern const CountryRow kCountries[];
extern const std::size_t kCountryCount;

} // namespace util::tables
