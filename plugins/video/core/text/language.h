// Language tags ("en", "pt-BR", "zh-Hant-TW", "es-419"): parsing, English
// display names, the writing direction of a tag's script, and how well a tag
// matches the user's interface language. Any thread.
#pragma once

#include <optional>
#include <string>

namespace util {

// The whole tag must be language (2-3 lower-case letters), optional script
// (a capital and lower-case letters) and optional region (two capitals or
// three digits), joined by "-". False leaves the outputs untouched.
bool ParseLanguageTag(const std::string& tag, std::string* language, std::string* script, std::string* region);
std::string LanguageName(const std::string& code);
// The ISO 639-2 code of a two-letter language code; empty when the table
// has none.
std::string LanguageAlpha3(const std::string& alpha2);
std::string ScriptName(const std::string& code);
std::string CountryName(const std::string& code);
// "Chinese (Han (Traditional variant)) (Taiwan)"; empty for an unknown
// language.
std::string LanguageDisplayName(const std::string& tag);
std::string DefaultScript(const std::string& tag);
// 1 left to right, 2 right to left, 3 inherited, 4 top to bottom, 0 unknown.
int ScriptDirection(const std::string& tag);
// 0 another language, 1 the same language with another region or script,
// 2 a full match, against the user's interface language.
int MatchUserUiLanguage(const std::string& tag);

// The user's interface locale: the first set of LC_ALL, LC_MESSAGES and
// LANG ("de_DE.UTF-8"), unless a test put another in its place.
std::string UserUiLocale();
void SetUserUiLocaleOverride(std::optional<std::string> locale);

} // namespace util
