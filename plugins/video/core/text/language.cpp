// Language tags against the ISO tables.
#include "plugins/video/core/text/language.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "plugins/video/core/text/language_tables.h"

namespace util {

namespace {

struct DefaultScriptRow {
    const char* tag;
    const char* script;
};
constexpr DefaultScriptRow kDefaultScripts[] = {
    {"ar", "Arab"}, {"cs", "Latn"}, {"de", "Latn"}, {"en", "Latn"}, {"es", "Latn"},    {"he", "Hebr"},
    {"hu", "Latn"}, {"it", "Latn"}, {"ko", "Kore"}, {"pl", "Latn"}, {"pt-BR", "Latn"}, {"ru", "Cyrl"},
    {"sk", "Latn"}, {"sv", "Latn"}, {"zh-CN", "Hans"}, {"zh-TW", "Hant"},
};

std::mutex g_override_lock; // guards g_override
std::optional<std::string> g_override;

bool all_lower(const std::string& s, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (s[i] < 'a' || s[i] > 'z') return false;
    return true;
}

bool all_digits(const std::string& s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The parts of a locale name: language, country and modifier of
// "ll_CC.charset@modifier".
struct LocaleParts {
    std::string language, country, modifier;
};

LocaleParts parse_locale(const std::string& name) {
    LocaleParts p;
    std::string rest = name;
    const std::size_t at = rest.find('@');
    if (at != std::string::npos) {
        p.modifier = rest.substr(at + 1);
        rest.erase(at);
    }
    const std::size_t dot = rest.find('.');
    if (dot != std::string::npos) rest.erase(dot);
    const std::size_t under = rest.find('_');
    p.language = rest.substr(0, under);
    if (under != std::string::npos) p.country = rest.substr(under + 1);
    if (p.language == "C" || p.language == "POSIX") p.language.clear();
    return p;
}

} // namespace

bool ParseLanguageTag(const std::string& tag, std::string* language, std::string* script, std::string* region) {
    std::string parts[3];
    std::size_t count = 0, start = 0;
    for (;;) {
        const std::size_t dash = tag.find('-', start);
        if (count == 3) return false;
        parts[count++] = tag.substr(start, dash == std::string::npos ? std::string::npos : dash - start);
        if (dash == std::string::npos) break;
        start = dash + 1;
    }
    const std::string& lang = parts[0];
    if (lang.size() < 2 || lang.size() > 3 || !all_lower(lang, 0, lang.size())) return false;
    std::string s, r;
    std::size_t next = 1;
    auto is_script = [](const std::string& p) {
        return p.size() >= 2 && p[0] >= 'A' && p[0] <= 'Z' && all_lower(p, 1, p.size());
    };
    auto is_region = [](const std::string& p) {
        return (p.size() == 2 && std::isupper(static_cast<unsigned char>(p[0])) &&
                std::isupper(static_cast<unsigned char>(p[1]))) ||
               (p.size() == 3 && all_digits(p));
    };
    if (next < count && is_script(parts[next])) s = parts[next++];
    if (next < count && is_region(parts[next])) r = parts[next++];
    if (next != count) return false;
    if (language) *language = lang;
    if (script) *script = s;
    if (region) *region = r;
    return true;
}

std::string LanguageName(const std::string& code) {
    if (code.size() != 2 && code.size() != 3) return {};
    for (std::size_t i = 0; i < tables::kLanguageCount; ++i) {
        const auto& row = tables::kLanguages[i];
        if (code == (code.size() == 2 ? row.alpha2 : row.alpha3) && *(code.size() == 2 ? row.alpha2 : row.alpha3))
            return row.name;
    }
    return {};
}

std::string LanguageAlpha3(const std::string& alpha2) {
    if (alpha2.size() != 2) return {};
    for (std::size_t i = 0; i < tables::kLanguageCount; ++i)
        if (alpha2 == tables::kLanguages[i].alpha2) return tables::kLanguages[i].alpha3;
    return {};
}

std::string ScriptName(const std::string& code) {
    const bool numeric = all_digits(code);
    const int number = numeric ? std::atoi(code.c_str()) : 0;
    for (std::size_t i = 0; i < tables::kScriptCount; ++i) {
        const auto& row = tables::kScripts[i];
        if (numeric ? row.numeric == number : code == row.code) return row.name;
    }
    return {};
}

std::string CountryName(const std::string& code) {
    const bool numeric = all_digits(code);
    const int number = numeric ? std::atoi(code.c_str()) : 0;
    if (!numeric && code.size() != 2 && code.size() != 3) return {};
    for (std::size_t i = 0; i < tables::kCountryCount; ++i) {
        const auto& row = tables::kCountries[i];
        if (numeric ? row.numeric == number : code == (code.size() == 2 ? row.alpha2 : row.alpha3)) return row.name;
    }
    return {};
}

std::string LanguageDisplayName(const std::string& tag) {
    std::string language, script, region;
    if (!ParseLanguageTag(tag, &language, &script, &region)) return {};
    std::string text = LanguageName(language);
    if (text.empty()) return {};
    if (!script.empty()) {
        const std::string name = ScriptName(script);
        text += " (" + (name.empty() ? script : name) + ")";
    }
    if (!region.empty()) {
        const std::string name = CountryName(region);
        text += " (" + (name.empty() ? region : name) + ")";
    }
    return text;
}

std::string DefaultScript(const std::string& tag) {
    std::string language, script;
    if (!ParseLanguageTag(tag, &language, &script, nullptr)) return {};
    if (!script.empty()) return script;
    for (const auto& row : kDefaultScripts)
        if (tag == row.tag || language == row.tag) return row.script;
    return {};
}

int ScriptDirection(const std::string& tag) {
    const std::string script = DefaultScript(tag);
    if (script.empty()) return 0;
    for (std::size_t i = 0; i < tables::kScriptCount; ++i)
        if (script == tables::kScripts[i].code) return tables::kScripts[i].direction;
    return 0;
}

int MatchUserUiLanguage(const std::string& tag) {
    std::string language, script, region;
    if (!ParseLanguageTag(tag, &language, &script, &region)) return 0;
    const LocaleParts user = parse_locale(UserUiLocale());
    if (user.language.empty() || user.language != language) return 0;
    if (script.empty() && region.empty()) return 2;
    if (!region.empty() && region != user.country) return 1;
    if (!script.empty()) {
        // The scripts the user's language is written in: the locale's
        // modifier names one; otherwise the language's default script.
        std::string user_script = DefaultScript(user.language);
        if (user.modifier == "latin") user_script = "Latn";
        else if (user.modifier == "cyrillic") user_script = "Cyrl";
        return script == user_script ? 2 : 1;
    }
    return 2;
}

std::string UserUiLocale() {
    {
        std::lock_guard lock(g_override_lock);
        if (g_override) return *g_override;
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return {};
}

void SetUserUiLocaleOverride(std::optional<std::string> locale) {
    std::lock_guard lock(g_override_lock);
    g_override = std::move(locale);
}

} // namespace util
