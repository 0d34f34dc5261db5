/*
 * Reads item texts, stored keys and track metadata into one URL form and derives a record's other
 * texts from it. Reading goes through ReadItemUrl and the constructor, which strips the "zu+"
 * marker and sorts the query, so that the order of differently named parameters makes no
 * difference later. Derivation is a chain: GetCanonicalUrl starts from GetKeyUrl, which starts
 * from GetLocation, and each result stays in the record after its first use. Parse, GetLocation
 * and GetCanonicalUrl ask the registered analysis service about feeds; an answer cached before the
 * service is registered is not revised afterwards.
 */
#include "plugins/video/tasks/item_info.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "plugins/video/tasks/analysis.h"
#include "plugins/video/core/site_constants.h"
#include "plugins/video/tasks/extractors.h"

namespace zu {

namespace {

bool starts_with(const std::string& s, std::string_view prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

struct Param {
    std::string key;
    // True for a parameter without "=", so that "a" and "a=" are composed again as they were
    // written.
    bool bare = false;
    std::string value;
};

std::vector<Param> split_query(const std::string& query) {
    std::vector<Param> params;
    std::size_t start = 0;
    // The bound is inclusive and the last piece sets start to size + 1, which ends the loop. Empty
    // pieces are dropped: "a&&b=" gives a bare "a" and a "b" with an empty value.
    while (start <= query.size()) {
        std::size_t amp = query.find('&', start);
        if (amp == std::string::npos) amp = query.size();
        const std::string item = query.substr(start, amp - start);
        if (!item.empty()) {
            const std::size_t eq = item.find('=');
            if (eq == std::string::npos) params.push_back({util::UrlDecode(item), true, {}});
            else params.push_back({util::UrlDecode(item.substr(0, eq)), false, util::UrlDecode(item.substr(eq + 1))});
        }
        start = amp + 1;
    }
    return params;
}

// Byte order of signed characters; a key before the longer keys it begins.
bool key_less(const Param& a, const Param& b) {
    // Bytes from 0x80 up count as negative and sort before ASCII. This order shapes the composed
    // texts and so the identity keys; another order would no longer match keys stored earlier.
    return std::lexicographical_compare(a.key.begin(), a.key.end(), b.key.begin(), b.key.end(),
                                        [](char x, char y) { return static_cast<signed char>(x) < static_cast<signed char>(y); });
}

std::string compose_query(const std::vector<Param>& params) {
    std::string out;
    for (const Param& p : params) {
        if (!out.empty()) out += '&';
        out += util::UrlEncode(p.key);
        if (!p.bare) out += "=" + util::UrlEncode(p.value);
    }
    return out;
}

void sort_query(util::Url& url) {
    auto params = split_query(url.query());
    // The stable sort keeps repeated keys in their given order, so "b=2&a=1&b=1" becomes
    // "a=1&b=2&b=1".
    std::stable_sort(params.begin(), params.end(), key_less);
    url.SetQuery(compose_query(params));
}

// The composed text, a "file" URL with its path as a local path.
std::string compose_local(const util::Url& url) {
    if (url.scheme() != "file") return url.ToString();
    std::string text = "file://" + DecodePercent(url.PathString());
    if (!url.query().empty()) text += "?" + url.query();
    return text;
}

service_ptr_t<sa::SiteAnalysis> analysis() {
    service_ptr_t<sa::SiteAnalysis> service;
    // The pointer stays empty when no service is registered, so callers test is_valid() before
    // using it.
    std_api_try_get(service);
    return service;
}

bool canonical_feed(std::string& text) {
    auto service = analysis();
    return service.is_valid() && service->CanonicalFeedUrl(text);
}

} // namespace

std::string DecodePercent(const std::string& text) {
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hex digits after the "%"; a cut-off or malformed one is copied as it
        // stands. Decoded output is not scanned again, so "%2541" gives "%41" and not "A".
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

util::Url ReadItemUrl(const std::string& text) {
    util::Url url;
    if (starts_with(text, "wexozu://")) {
        url.Parse("zu+https://" + text.substr(9));
    } else if (starts_with(text, "zu+file://")) {
        // Always a local path: two slashes name no server here.
        const std::string rest = text.substr(10);
        url.Parse("file://" + (starts_with(rest, "/") ? rest : "/" + rest));
        if (url.valid()) url.SetScheme("zu+file");
    } else {
        url.Parse(text);
    }
    return url;
}

ItemInfo::ItemInfo(const std::string& text) : url(ReadItemUrl(text)) {
    if (url.valid() && starts_with(url.scheme(), "zu+")) {
        url.SetScheme(url.scheme().substr(3));
        if (url.scheme().empty()) url.Clear();
    }
    if (url.valid()) sort_query(url);
}

ItemInfo ItemInfo::FromOldUrl(const std::string& text) {
    // The prefix test comes first, so ordinary URLs and paths are turned away without being
    // parsed.
    if (!starts_with(text, "wexozu://") && !starts_with(text, "zu+")) return {};
    const util::Url read = ReadItemUrl(text);
    if (!read.valid() || !starts_with(read.scheme(), "zu+")) return {};
    // A "zu+file" URL composes as "zu+file:///path"; its local form reads back.
    if (read.scheme() == "zu+file") return ItemInfo(text);
    return ItemInfo(read.ToString());
}

ItemInfo ItemInfo::FromKeyUrl(const std::string& key) {
    // A local item's key is "file://" and its path as the file system
    // names it, without escapes: the path is escaped again, so that "%",
    // blanks and other bytes read back as themselves.
    // Any other key is the item's own composed URL: read as it stands, not
    // rewritten by a site's rules (a playlist key stays a playlist).
    if (!starts_with(key, "file://")) {
        // A key that already carries an item prefix must not get a second "zu+" in front.
        if (starts_with(key, "zu+") || starts_with(key, "wexozu://")) return Parse(key, true);
        ItemInfo item("zu+" + key);
        return item.valid() ? item : Parse(key, true);
    }
    std::string path = key.substr(7);
    if (!starts_with(path, "/")) path.insert(0, "/");
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text = "zu+file://";
    for (const char c : path) {
        const unsigned char u = static_cast<unsigned char>(c);
        // The unsigned copy is needed because isalnum is undefined for negative values and the
        // shift below must give 0 to 15. A blank (0x20) becomes "%20", and a "?" becomes "%3F", so
        // it cannot start a query.
        if (std::isalnum(u) || std::strchr("/-._~", c)) {
            text += c;
        } else {
            text += '%';
            text += kHex[u >> 4];
            text += kHex[u & 15];
        }
    }
    return ItemInfo(text);
}

// Item texts win over everything else. Of the rest, a strict call accepts only known schemes that
// the service takes as a feed or a page; a lenient call hands whatever is left to the constructor,
// so the result can still be invalid.
ItemInfo ItemInfo::Parse(std::string text, bool lenient) {
    ItemInfo old = FromOldUrl(text);
    if (old.valid()) return old;
    static const char* const known[] = {"http://", "https://", "channel://", "playlist://", "search://"};
    const bool knownStart =
        std::any_of(std::begin(known), std::end(known), [&](const char* p) { return starts_with(text, p); });
    if (!knownStart) return lenient ? ItemInfo(text) : ItemInfo();
    // Searches are feeds of the analysis: one question answers both.
    if (canonical_feed(text) || lenient) return ItemInfo(text);
    const std::string scheme = util::UrlScheme(text);
    if (scheme == "http" || scheme == "https") {
        auto service = analysis();
        if (service.is_valid() && service->IsPageUrl(text)) return ItemInfo(text);
    }
    return {};
}

ItemInfo ItemInfo::FromTrackInfo(const file_info* info, const std::string& path, bool lenient) {
    ItemInfo found;
    if (info) {
        const std::size_t tag = info->find_meta_field("video_url");
        // The value count is checked before value 0 is read. The tag goes through the full Parse,
        // while the info field below is accepted only as an item text.
        if (tag != SIZE_MAX && info->count_meta_values(tag) > 0) found = Parse(info->meta_value_at(tag, 0), lenient);
        if (!found.valid()) {
            const std::size_t field = info->find_info_field("tam_deridod-url");
            if (field != SIZE_MAX) found = FromOldUrl(info->info_value_at(field));
        }
    }
    if (found.valid()) return found;
    const std::size_t referenced = info ? info->find_info_field("@referenced_file") : SIZE_MAX;
    return Parse(referenced != SIZE_MAX ? std::string(info->info_value_at(referenced)) : path, lenient);
}

ItemInfo ItemInfo::FromTrack(const metadb_handle_ptr& track, bool lenient) {
    if (track.is_empty()) return {};
    metadb_info_container::ptr record;
    const bool has = track->info_record(record) && record.is_valid();
    // record is a local that holds the info alive for the whole call. A track without info is
    // judged by its path alone.
    return FromTrackInfo(has ? &record->info() : nullptr, track->get_location().get_path(), lenient);
}

std::pair<std::string, bool> ItemInfo::BareScheme() const {
    const std::string& s = url.scheme();
    if (starts_with(s, "meta+")) return {s.substr(5), true};
    return {s, false};
}

bool ItemInfo::IsFeed() const {
    const std::string& s = url.scheme();
    // The whole scheme is compared, so a "meta+playlist" record is not a feed here, although
    // BareScheme would give "playlist" for it.
    return url.valid() && (s == "search" || s == "playlist" || s == "channel");
}

bool ItemInfo::HasTlynParams() const {
    if (!url.valid()) return false;
    // split_query decodes the keys, so a prefix written with escapes is found too.
    for (const Param& p : split_query(url.query()))
        if (starts_with(p.key, "tlyn_")) return true;
    return false;
}

bool ItemInfo::IsFeedUrlText(const std::string& text) {
    if (!starts_with(text, "zu+")) return false;
    const std::size_t colon = text.find(':');
    // 11 is the length of "zu+playlist", the longest scheme accepted below; a later colon rules
    // the text out before anything is copied.
    if (colon == std::string::npos || colon > 11 || text.compare(colon + 1, 2, "//") != 0) return false;
    const std::string scheme = text.substr(0, colon);
    return scheme == "zu+search" || scheme == "zu+playlist" || scheme == "zu+channel";
}

bool ItemInfo::IsItemUrlText(const std::string& text) {
    const util::Url read = ReadItemUrl(text);
    return read.valid() && starts_with(read.scheme(), "zu+");
}

const std::string& ItemInfo::GetSchemeUrl() const {
    // An invalid record caches the empty text, which the optional keeps apart from "not computed
    // yet". As with the other getters, the reference points into the record and must not outlive
    // it.
    if (!item_url) item_url = url.valid() ? "zu+" + url.ToString() : std::string();
    return *item_url;
}

const std::string& ItemInfo::GetDisplayPath() const {
    if (!display_path) {
        if (!url.valid()) display_path.emplace();
        else if (url.scheme() == "file") display_path = compose_local(url).substr(7);
        else display_path = url.ToString().substr(url.scheme().size() + 3);
    }
    return *display_path;
}

const std::string& ItemInfo::GetMetaUrl() const {
    if (!meta_url) {
        if (!url.valid()) meta_url.emplace();
        else if (BareScheme().second) meta_url = "zu+" + url.ToString();
        else meta_url = "zu+meta+" + url.ToString();
    }
    return *meta_url;
}

// Works in two stages: a web page that the service knows as a feed is first replaced by the
// canonical feed URL, then the plug-in's own parameters are filtered out of the query. The
// record's url is left untouched, since the other getters build on it.
const std::string& ItemInfo::GetLocation() const {
    if (location) return *location;
    if (!url.valid()) return location.emplace();
    const auto [bare, meta] = BareScheme();
    util::Url copy = url;
    if (bare == "http" || bare == "https") {
        util::Url plain = url;
        // The service is asked about the URL without "meta+", which is put back on the replacement
        // further down.
        plain.SetScheme(bare);
        std::string feed = plain.ToString();
        if (canonical_feed(feed)) {
            util::Url replacement;
            replacement.Parse(feed);
            if (replacement.valid()) {
                auto params = split_query(replacement.query());
                for (const Param& own : split_query(url.query())) {
                    // The canonical feed URL may lack the record's own "tlyn_" parameters, so
                    // those with a value are carried over, replacing a parameter of the same key.
                    // This matters for a "meta+" record; for others the filter below drops them
                    // again.
                    if (!starts_with(own.key, "tlyn_") || own.value.empty()) continue;
                    auto same = std::find_if(params.begin(), params.end(), [&](const Param& p) { return p.key == own.key; });
                    if (same != params.end()) *same = own;
                    else params.push_back(own);
                }
                // Appended parameters stand at the end, so the query is sorted again to give equal
                // parameter sets the same text.
                std::stable_sort(params.begin(), params.end(), key_less);
                replacement.SetQuery(compose_query(params));
                if (meta) replacement.SetScheme("meta+" + replacement.scheme());
                copy = replacement;
            }
        }
    }
    auto params = split_query(copy.query());
    const bool is_meta = meta; // clang 14 cannot capture a structured binding
    std::erase_if(params, [is_meta](const Param& p) {
        // "tlynx_" needs its own test because "tlyn_" is not a prefix of it. These parameters and
        // the alternative length go even from a "meta+" record, which keeps its "tlyn_" ones.
        return (!is_meta && starts_with(p.key, "tlyn_")) || starts_with(p.key, "tlynx_") || p.key == "wexozu_alt_length";
    });
    copy.SetQuery(compose_query(params));
    return location.emplace(compose_local(copy));
}

const std::string& ItemInfo::GetKeyUrl() const {
    if (key) return *key;
    const std::string& loc = GetLocation();
    const auto [bare, meta] = BareScheme();
    if (bare == "playlist" || bare == "channel") {
        util::Url parsed;
        parsed.Parse(loc);
        // The label is the domain up to its first dot: "name.tld" gives "name", and hosts
        // beginning with "name." match whatever their ending.
        const std::string label = std::string(site::site_domain).substr(0, std::string(site::site_domain).find('.'));
        if (parsed.valid() && starts_with(parsed.host(), label + ".")) {
            auto params = split_query(parsed.query());
            // The playlist's own id, named "id" or, as the site's pages name
            // it, "list": two playlists never share a key.
            std::erase_if(params, [meta = meta](const Param& p) {
                // Everything but the identifying parameters goes, so "id=7&sort=new" and "id=7"
                // share the key "id=7". For a "meta+" record the "tlyn_" parameters are part of
                // the identity as well.
                return !(p.key == "id" || p.key == "list" || (meta && starts_with(p.key, "tlyn_")));
            });
            parsed.SetQuery(compose_query(params));
            return key.emplace(parsed.ToString());
        }
    }
    return key.emplace(loc);
}

const std::string& ItemInfo::GetCanonicalUrl() const {
    if (canonical) return *canonical;
    // A copy, because canonical_feed works in place; when the service declines, the cached key
    // itself is used.
    std::string text = GetKeyUrl();
    if (IsFeed() && canonical_feed(text)) return canonical.emplace(text);
    return canonical.emplace(GetKeyUrl());
}

} // namespace zu
