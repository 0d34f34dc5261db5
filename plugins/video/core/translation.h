// The plug-in's texts in the user's language. Translations are data files
// beside the plug-in, "tam_deridod.<tag>.lang": UTF-8, one "id<TAB>text"
// line per string, "\n", "\t" and "\\" standing for a line feed, a tab and a
// backslash. They are read, never loaded as code. English is built in.
//
// Threads: the load and Select run on the main thread; the lookups and the
// unit formats may be called on any thread (the active language changes only
// during the start-up load).
#pragma once

#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "sdk/service/service.h"

class MultiLanguage : public service_base {
    TAM_SERVICE_INTERFACE(MultiLanguage, service_base,
                          {0xFD254908, 0x2566, 0x4B0D, {0x96, 0xBF, 0x56, 0x39, 0xE6, 0x82, 0x9B, 0x07}})
public:
    struct Language {
        std::string name;     // the language's own name; entry 0: "Auto (…)"
        std::string language; // "de"
        std::string region;   // "BR" or empty
        std::string script;   // "Hant" or empty
        std::string file;     // "/" and the file name; empty for the built-in English
        std::string Tag() const;
    };
    enum class Position { front, back };

    // 3. True once the start-up load ran (English counts).
    virtual bool IsLoaded() = 0;
    // 4.
    virtual const Language& Current() = 0;
    // 5.
    virtual uint64_t CurrentIndex() = 0;
    // 6. Entry 0 is "Auto"; then the languages by language, region, script.
    virtual const std::deque<Language>& Languages() = 0;
    // 7. Stores the choice in "ui.language" (used from the next start) and
    // fires changed; the current index or one at the count does nothing.
    virtual void Select(uint64_t index) = 0;
    // 8.
    virtual boost::signals2::connection ConnectChanged(std::function<void(int)> slot, Position position) = 0;
    // 9.
    virtual boost::signals2::connection ConnectReloaded(std::function<void()> slot, Position position) = 0;
    // 10. The active language's text of id; the default (empty for null) when
    // it has none, with *used_default set accordingly.
    virtual std::string Load(int id, const char* default_text, bool* used_default = nullptr) = 0;
    // 11. One text of a named language, without changing the active one.
    virtual bool LoadFrom(const std::string& tag, int id, std::string& out) = 0;
    // 12. The entry that "ui.language" names; entry 0 when none does.
    virtual const Language& Configured() = 0;
    // 13. "1.50 KB"; the unit alone with unit_only; empty when the value is
    // too large or the unit names are not five words.
    virtual std::string FormatSize(int64_t bytes, bool unit_only) = 0;
    // 14. "1,234,567 bytes".
    virtual std::string FormatByteCount(int64_t bytes) = 0;
    // 15. "2.00 KB/s".
    virtual std::string FormatRate(int64_t bytes_per_second, bool unit_only) = 0;
    // 16. The translators' credits.
    virtual std::string Credits() = 0;
};

namespace util {

// Strings of one language file.
using Strings = std::map<int, std::string>;
// Parses a language file's text; malformed lines are skipped.
Strings ParseLanguageFile(const std::string& text);
// The built-in English text of id, or none.
const std::string* EnglishText(int id);

// A text of the string table fed with arguments one by one (printf-style
// "%s" or positional "%1%" placeholders). One thread.
class TrString {
public:
    explicit TrString(int id);
    TrString& Arg(const std::string& argument);
    // Formats once every argument came; a text still missing arguments, or
    // that is no valid format, stays as loaded.
    void ApplyArgs();
    const std::string& Text() const { return m_text; }

private:
    struct Format;
    std::string m_text;
    std::shared_ptr<Format> m_format;
    bool m_settled = false;
};
using TrStringA = TrString;

// The translation of id with the English default; "%%" becomes "%". A text
// with a placeholder comes back as the unformatted default.
std::string Tr(int id, const char* english);
std::string TrUtf8(int id, const char* english);
std::string TrFormat(int id, const char* english, const std::string& argument);

// Whether dialogs are laid out right to left.
bool RightToLeft();

} // namespace util

// The plug-in's display name: the English one of id 93 until the services
// are up, then its translation.
const char* GetComponentName();

// The service object, for the start-up load and tests.
class MultiLanguageImpl;
MultiLanguageImpl& TheMultiLanguage();

class MultiLanguageImpl : public MultiLanguage {
public:
    // Scans the language files beside the plug-in and chooses the active
    // one. Main thread.
    void Reload();

    bool IsLoaded() override;
    const Language& Current() override;
    uint64_t CurrentIndex() override;
    const std::deque<Language>& Languages() override;
    void Select(uint64_t index) override;
    boost::signals2::connection ConnectChanged(std::function<void(int)> slot, Position position) override;
    boost::signals2::connection ConnectReloaded(std::function<void()> slot, Position position) override;
    std::string Load(int id, const char* default_text, bool* used_default = nullptr) override;
    bool LoadFrom(const std::string& tag, int id, std::string& out) override;
    const Language& Configured() override;
    std::string FormatSize(int64_t bytes, bool unit_only) override;
    std::string FormatByteCount(int64_t bytes) override;
    std::string FormatRate(int64_t bytes_per_second, bool unit_only) override;
    std::string Credits() override;

private:
    struct File {
        std::string name;
        std::shared_ptr<const util::Strings> strings;
    };
    std::string FormatUnits(int64_t value, bool unit_only, int unit_id, const char* units);

    std::deque<Language> m_languages;
    uint64_t m_current = 0;
    // The active language's strings; null for the built-in English.
    std::shared_ptr<const util::Strings> m_active;
    bool m_loaded = false;
    std::string m_credits;
    // The files the last scan read, for LoadFrom: nothing is read twice.
    std::vector<File> m_files;
    boost::signals2::signal<void(int)> m_changed;
    boost::signals2::signal<void()> m_reloaded;
};
