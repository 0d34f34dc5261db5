// Texts of the criteria editors.
#include "plugins/video/criteria/text/editor_texts.h"

#include <boost/format.hpp>

#include "foundation/zcl/utf8.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/core/translation.h"

namespace util {

// Each byte that does not decode becomes one U+FFFD and is stepped over alone, so the loop still
// moves forward on broken input: "a", a stray 0xFF byte and "b" give three characters, the middle
// one U+FFFD. The end comes from the size, not from a terminator.
std::wstring WideFromUtf8(const std::string& text) {
    std::wstring out;
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end) {
        std::uint32_t cp = 0;
        const std::size_t n = zcl::utf8_decode_bounded(p, cp, std::size_t(end - p));
        if (n == 0) {
            out += wchar_t(0xFFFD);
            ++p;
            continue;
        }
        out += wchar_t(cp);
        p += n;
    }
    return out;
}

namespace {
// boost::format throws on a malformed text and on too many or too few arguments, so a text with
// only "%1%" gives none when two arguments are fed. The callers then try their next text.
template <typename... A> std::optional<std::string> TryFormat(const std::string& text, const A&... args) {
    try {
        boost::format format(text);
        (format % ... % args);
        return format.str();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
} // namespace

std::string Format2(const std::string& loaded, const std::string& default_text, const std::string& first,
                    const std::string& second) {
    if (auto text = TryFormat(loaded, first, second)) return *text;
    if (auto text = TryFormat(default_text, first, second)) return *text;
    return default_text;
}

std::wstring TrFormat2(int id, const char* default_text, const std::string& first, const std::string& second) {
    const std::string loaded = TheMultiLanguage().Load(id, default_text);
    return WideFromUtf8(Format2(loaded, default_text, first, second));
}

} // namespace util

namespace cr::repo {

namespace {
// Serves both as the default handed to Load and as the fallback in Format1. The doubled percent
// sign prints as one.
constexpr const char* kThreshold = "Equality Threshold: %d%%";
} // namespace

std::string Format1(const std::string& loaded, const std::string& default_text, int32_t argument) {
    if (auto text = util::TryFormat(loaded, argument)) return *text;
    if (auto text = util::TryFormat(default_text, argument)) return *text;
    return default_text;
}

std::wstring FormatEqualityThreshold(int32_t threshold) {
    const std::string loaded = TheMultiLanguage().Load(11288, kThreshold);
    return util::WideFromUtf8(Format1(loaded, kThreshold, threshold));
}

} // namespace cr::repo

namespace history {

std::string EntryTitle(const Item& record) {
    // A title that is present wins even when it is empty.
    if (const auto it = record.properties.find(sa::Property(0)); it != record.properties.end()) return it->second;
    const std::string& location = record.info.GetLocation();
    // A local file's location is its path, already decoded.
    if (location.rfind("file://", 0) == 0) {
        const std::string name = location.substr(location.find_last_of('/') + 1);
        return name.empty() ? "?" : name;
    }
    util::Url url;
    url.Parse(location);
    // The path must be non-empty before back() is called on it.
    if (!url.valid() || url.path().empty()) return "?";
    const std::string& segment = url.path().back();
    if (url.scheme() == "file") return util::UrlDecode(segment);
    // The query is kept because it may be all that tells two pages apart: "play" with the query
    // "id=3" gives "play?id=3".
    if (url.query().empty()) return segment;
    return segment + "?" + url.query();
}

} // namespace history
