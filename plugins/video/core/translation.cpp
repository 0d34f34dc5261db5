// The translation service, the string helpers and the unit formats.
#include "plugins/video/core/translation.h"

#include <algorithm>
#include <boost/format.hpp>
#include <cstring>
#include <dirent.h>
#include <set>
#include <sstream>

#include "plugins/video/core/files.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/text/language.h"
#include "plugins/video/core/host.h"
#include "sdk/service/component.h"

namespace util {

namespace {

// The texts of the plug-in's own string table that code of the plug-in
// asks for so far.
const std::map<int, std::string>& english() {
    static const std::map<int, std::string> table = {
        {93, "Deridod"},
        {403, "%s and play"},
        {424, "Analysis Cache"},
        {425, "Search (Integrated)"},
        {436, "Frame: %s"},
        {442, "Activity"},
        {510, "Deridod API key is not configured. More info: %s"},
        {408, "Decoding"},
        {409, "Metadata"},
        {410, "Search"},
        {473, "System TEMP"},
        {518, "Network"},
        {530, "Custom"},
        {531, "None"},
        {533, "Public resolver 1"},
        {534, "Public resolver 2"},
        {557, "Video"},
        {565, "Never"},
        {567, "Always"},
        {575, "Maintenance"},
        {577, "If screen reader is running"},
        {585, "Playback"},
        {586, "Window"},
        {596, "Playlist"},
        {606, "HTTP"},
        {607, "SOCKS4"},
        {608, "SOCKS4a"},
        {609, "SOCKS5"},
        {610, "SOCKS5h"},
        {620, "None"},
        {762, "URL"},
        {11067, "Wipe cache"},
        {11069, "Binary"},
        {11070, "Source"},
        {11071, "Found"},
        {11072, "yes"},
        {11073, "no"},
        {11074, "Reset"},
        {33207, "Browse"},
        {417, "After first track"},
        {418, "After last video track"},
        {422, "Need to <a>configure</a> %s"},
        {427, "Original size"},
        {428, "Stretch inside"},
        {429, "Stretch outside"},
        {437, "There are no tracks in analysis cache"},
        {438, "Get channel playlists"},
        {439, "Get channel's uploads playlist"},
        {454, "%profile_dir%/tam_deridod/cache/meta"},
        {455, "%profile_dir%/tam_deridod/cache/img"},
        {481, "Title"},
        {501, "Never"},
        {502, "If cursor is over it"},
        {503, "By mouse move"},
        {523, "Current"},
        {529, "Image Files"},
        {561, "Search query"},
        {566, "In fullscreen"},
        {624, "Album Art"},
        {635, "Parse original title"},
        {636, "Use video properties"},
        {761, "Description"},
        {32889, "Rename"},
        {32890, "Add"},
        {32891, "Remove"},
        {32892, "Move Up"},
        {32893, "Move Down"},
        {32894, "Move Top"},
        {32895, "Move Bottom"},
        {32897, "Enter search query"},
        {32888, "Configure"},
    };
    return table;
}

std::atomic<bool> g_right_to_left{false};

constexpr const char* kFilePrefix = "tam_deridod.";
constexpr const char* kFileSuffix = ".lang";
constexpr const char* kProductTag = "WEXOZU";

std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char n = s[++i];
            out += n == 'n' ? '\n' : n == 't' ? '\t' : n;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::optional<std::string> format_plain(const std::string& text) {
    try {
        return boost::str(boost::format(text));
    } catch (const boost::io::format_error&) {
        return std::nullopt;
    }
}

std::optional<std::string> format_one(const std::string& text, const std::string& argument) {
    try {
        return boost::str(boost::format(text) % argument);
    } catch (const boost::io::format_error&) {
        return std::nullopt;
    }
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

} // namespace

Strings ParseLanguageFile(const std::string& text) {
    Strings strings;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0) continue;
        const std::string id = line.substr(0, tab);
        if (!std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }) || id.size() > 9) continue;
        strings.emplace(std::stoi(id), unescape(line.substr(tab + 1)));
    }
    return strings;
}

const std::string* EnglishText(int id) {
    const auto it = english().find(id);
    return it == english().end() ? nullptr : &it->second;
}

struct TrString::Format {
    boost::format format;
};

TrString::TrString(int id) {
    // The active language first, then the plug-in's own table.
    bool missing = true;
    std::string text = TheMultiLanguage().Load(id, nullptr, &missing);
    if (missing) {
        const std::string* own = EnglishText(id);
        text = own ? *own : std::string();
    }
    m_text = std::move(text);
}

TrString& TrString::Arg(const std::string& argument) {
    if (!m_format && !m_settled) {
        try {
            m_format = std::make_shared<Format>(Format{boost::format(m_text)});
        } catch (const boost::io::format_error&) {
            m_settled = true;
        }
    }
    if (!m_format || m_format->format.remaining_args() <= 0) return *this;
    try {
        m_format->format % argument;
    } catch (const boost::io::format_error&) {
        ApplyArgs();
    }
    return *this;
}

void TrString::ApplyArgs() {
    if (m_settled || !m_format) return;
    m_settled = true;
    if (m_format->format.remaining_args() == 0) {
        try {
            m_text = m_format->format.str();
        } catch (const boost::io::format_error&) {
        }
    }
    m_format.reset();
}

std::string Tr(int id, const char* english_text) {
    const std::string fallback = english_text ? english_text : "";
    if (auto t = format_plain(TheMultiLanguage().Load(id, english_text))) return *t;
    if (auto t = format_plain(fallback)) return *t;
    return fallback;
}

std::string TrUtf8(int id, const char* english_text) {
    return Tr(id, english_text);
}

std::string TrFormat(int id, const char* english_text, const std::string& argument) {
    const std::string fallback = english_text ? english_text : "";
    if (auto t = format_one(TheMultiLanguage().Load(id, english_text), argument)) return *t;
    if (auto t = format_one(fallback, argument)) return *t;
    return fallback;
}

bool RightToLeft() {
    return g_right_to_left.load();
}

} // namespace util

std::string MultiLanguage::Language::Tag() const {
    std::string tag = language;
    if (!script.empty()) tag += "-" + script;
    if (!region.empty()) tag += "-" + region;
    return tag;
}

const char* GetComponentName() {
    static std::mutex lock; // guards name
    static std::string name;
    const char* fallback = util::EnglishText(93)->c_str();
    if (!services_available.load()) return fallback;
    std::lock_guard guard(lock);
    if (!name.empty()) return name.c_str();
    bool used_default = true;
    std::string text = TheMultiLanguage().Load(93, fallback, &used_default);
    if (used_default || text.empty()) return fallback;
    name = std::move(text);
    return name.c_str();
}

MultiLanguageImpl& TheMultiLanguage() {
    static service_impl_single_t<MultiLanguageImpl> service;
    return service;
}

void MultiLanguageImpl::Reload() {
    m_active.reset();
    m_languages.clear();
    m_files.clear();
    m_loaded = false;

    // tag -> strings; null stands for the built-in English.
    std::map<std::string, std::shared_ptr<const util::Strings>> table;
    std::set<std::string> credits;
    std::shared_ptr<const util::Strings> auto_strings;
    bool auto_found = false;
    int best = 0;

    const std::string folder = deridod_sdk::ModuleFolder();
    std::vector<std::string> names;
    if (DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string n = e->d_name;
            if (n.size() > std::strlen(util::kFilePrefix) + std::strlen(util::kFileSuffix) &&
                n.rfind(util::kFilePrefix, 0) == 0 &&
                n.compare(n.size() - std::strlen(util::kFileSuffix), std::string::npos, util::kFileSuffix) == 0)
                names.push_back(n);
        }
        ::closedir(dir);
    }
    // Directory order is arbitrary: file names decide which of two equal
    // tags or ratings wins.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        std::string text;
        // A language file is text: a large one is damage, not a translation.
        if (util::ReadWholeFile(text, folder + n, 16u << 20) != 0) continue;
        auto strings = std::make_shared<const util::Strings>(util::ParseLanguageFile(text));
        m_files.push_back({n, strings});
        auto get = [&](int id) -> const std::string* {
            auto it = strings->find(id);
            return it == strings->end() ? nullptr : &it->second;
        };
        const std::string* product = get(92);
        const std::string* own_name = get(99);
        const std::string* lang = get(94);
        if (!product || *product != util::kProductTag || !own_name || !lang) continue;
        Language record{*own_name, *lang, get(97) ? *get(97) : "", get(98) ? *get(98) : "", "/" + n};
        const std::string tag = record.Tag();
        if (tag == "en" || tag == "en-Xxxx-XX" || table.count(tag)) continue;
        table[tag] = strings;
        m_languages.push_back(record);
        if (const std::string* c = get(91)) credits.insert(*own_name + "\n" + *c);
        const int rating = util::MatchUserUiLanguage(tag);
        if (rating > best) {
            best = rating;
            auto_strings = strings;
            auto_found = true;
        }
    }
    m_credits.clear();
    for (const std::string& line : credits) {
        if (!m_credits.empty()) m_credits += "\n\n";
        m_credits += line;
    }
    m_languages.push_back(Language{"English", "en", "", "", ""});
    table["en"] = nullptr;
    if (!auto_found) auto_strings = nullptr;

    // Entry 0: a copy of the language "auto" stands for.
    std::string auto_tag = "en";
    for (const auto& [tag, strings] : table)
        if (strings == auto_strings) {
            auto_tag = tag;
            break;
        }
    for (const Language& l : m_languages)
        if (l.Tag() == auto_tag) {
            m_languages.push_front(l);
            break;
        }
    std::sort(m_languages.begin() + 1, m_languages.end(), [](const Language& a, const Language& b) {
        return std::tie(a.language, a.region, a.script) < std::tie(b.language, b.region, b.script);
    });

    const std::string configured = settings::ui_language.get();
    auto found = table.find(configured);
    const bool is_auto = found == table.end();
    m_active = is_auto ? auto_strings : found->second;
    m_current = 0;
    if (!is_auto) {
        for (std::size_t i = m_languages.size(); i-- > 0;)
            if (m_languages[i].Tag() == configured) {
                m_current = i;
                break;
            }
    }
    util::g_right_to_left.store(util::ScriptDirection(m_languages[m_current].Tag()) == 2);
    m_loaded = true;
    m_languages[0].name = util::TrFormat(90, "Auto (%s)", m_languages[0].name);
}

bool MultiLanguageImpl::IsLoaded() {
    return m_loaded;
}

const MultiLanguage::Language& MultiLanguageImpl::Current() {
    return m_languages.at(m_current);
}

uint64_t MultiLanguageImpl::CurrentIndex() {
    return m_current;
}

const std::deque<MultiLanguage::Language>& MultiLanguageImpl::Languages() {
    return m_languages;
}

void MultiLanguageImpl::Select(uint64_t index) {
    if (index == m_current || index >= m_languages.size()) return;
    settings::ui_language.set(index == 0 ? std::string("auto") : m_languages[index].Tag());
    m_changed(static_cast<int>(index));
}

boost::signals2::connection MultiLanguageImpl::ConnectChanged(std::function<void(int)> slot, Position position) {
    return m_changed.connect(std::move(slot),
                             position == Position::front ? boost::signals2::at_front : boost::signals2::at_back);
}

boost::signals2::connection MultiLanguageImpl::ConnectReloaded(std::function<void()> slot, Position position) {
    return m_reloaded.connect(std::move(slot),
                              position == Position::front ? boost::signals2::at_front : boost::signals2::at_back);
}

std::string MultiLanguageImpl::Load(int id, const char* default_text, bool* used_default) {
    const std::string* found = nullptr;
    if (m_loaded) {
        if (m_active) {
            auto it = m_active->find(id);
            if (it != m_active->end()) found = &it->second;
        } else {
            found = util::EnglishText(id);
        }
    }
    if (used_default) *used_default = found == nullptr;
    if (found) return *found;
    return default_text ? default_text : "";
}

bool MultiLanguageImpl::LoadFrom(const std::string& tag, int id, std::string& out) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dash = tag.find('-', start);
        parts.push_back(tag.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
        if (dash == std::string::npos) break;
        start = dash + 1;
    }
    std::string script, region;
    if (parts.size() >= 3) {
        script = parts[1];
        region = parts[2];
    } else if (parts.size() == 2) {
        (parts[1].size() == 2 ? region : script) = parts[1];
    }
    for (const File& f : m_files) {
        auto get = [&](int i) {
            auto it = f.strings->find(i);
            return it == f.strings->end() ? std::string() : it->second;
        };
        const bool english_file = get(94) == "en";
        if (get(93) != GetComponentName() || get(94) != parts[0] || !f.strings->count(99)) continue;
        if ((english_file ? "" : get(97)) != region || (english_file ? "" : get(98)) != script) continue;
        auto it = f.strings->find(id);
        if (it == f.strings->end()) return false;
        out = it->second;
        return true;
    }
    return false;
}

const MultiLanguage::Language& MultiLanguageImpl::Configured() {
    const std::string configured = settings::ui_language.get();
    for (const Language& l : m_languages)
        if (l.Tag() == configured) return l;
    return m_languages.at(0);
}

std::string MultiLanguageImpl::FormatUnits(int64_t value, bool unit_only, int unit_id, const char* units) {
    int64_t n = value;
    int m = 0;
    int64_t f = 0;
    while (n >= 1000) {
        ++m;
        f = ((n % 1024) * 100) / 1024;
        n /= 1024;
    }
    const std::vector<std::string> names = util::words(util::Tr(unit_id, units));
    if (names.size() != 5 || m > 4) return {};
    std::string out;
    if (!unit_only) {
        out = std::to_string(n);
        if (m > 0) {
            char fraction[8];
            std::snprintf(fraction, sizeof(fraction), ".%02d", static_cast<int>(f));
            out += fraction;
        }
        out += " ";
    }
    return out + names[static_cast<std::size_t>(m)];
}

std::string MultiLanguageImpl::FormatSize(int64_t bytes, bool unit_only) {
    return FormatUnits(bytes, unit_only, 95, "bytes KB MB GB TB");
}

std::string MultiLanguageImpl::FormatRate(int64_t bytes_per_second, bool unit_only) {
    return FormatUnits(bytes_per_second, unit_only, 96, "bytes/sec KB/s MB/s GB/s TB/s");
}

std::string MultiLanguageImpl::FormatByteCount(int64_t bytes) {
    const std::vector<std::string> names = util::words(util::Tr(95, "bytes KB MB GB TB"));
    if (names.size() != 5) return {};
    std::string digits = bytes <= 0 ? "0" : std::to_string(bytes);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
    return digits + " " + names[0];
}

std::string MultiLanguageImpl::Credits() {
    return m_credits;
}

namespace {

service_factory_single_ref_t<MultiLanguage> g_multi_language_factory(TheMultiLanguage());

// Loads the translations once the configuration is read.
class MultiLanguageInit : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override {
        if (stage == 20) TheMultiLanguage().Reload();
    }
};
service_factory_single_t<MultiLanguageInit> g_multi_language_init;

} // namespace
