// The site search: the kind table, the "Provider" column, the item URL and
// the page size read back from one.
#include "plugins/video/search/site_search.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "plugins/video/core/settings.h"
#include "plugins/video/core/site_constants.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/feeds/messages/site_search.h"

namespace ss {

namespace {

// The rows in table order; a name lookup takes the first exact match.
const std::array<std::pair<int, const char*>, 12> kNames{{
    {0, "deridod.web"},
    {1, "deridod.api.video"},
    {1, "deridod.video"},
    {2, "deridod.api.playlist"},
    {2, "deridod.playlist"},
    {3, "deridod.api.channel"},
    {3, "deridod.channel"},
    {4, "deridod.api.related"},
    {4, "deridod.related"},
    {5, "deridod.api"},
    {5, site::site_domain},
    {6, "youtube-dl"},
}};

// The order of the kinds in the "Provider" column.
constexpr std::array<int, kKindCount> kProviderOrder{0, 6, 5, 1, 2, 3, 4};
// Offsets in the menu's id range: the kind numbers 0 to 6 stand for themselves, 7 resets, and the
// editor's own ids start at 8. A new kind would need both constants moved up.
constexpr uint32_t kResetOffset = 7;
constexpr uint32_t kProviderIds = 8;

bool InTable(int kind) {
    return kind >= 0 && kind < kKindCount;
}

// The limit a kind's "ssc" bytes give; none when they do not parse.
template <typename M> std::optional<int> LimitOf(const std::string& bytes) {
    M message;
    // Bytes that parse but carry no limit give the message's default limit, not none.
    if (!message.ParseFromString(bytes)) return std::nullopt;
    return message.limit();
}

// The serialized settings of a kind, the defaults' (empty) when absent.
std::string KindBytes(const pb::SiteSearch& search, int kind) {
    switch (kind) {
    case 1:
        return search.video().SerializeAsString();
    case 2:
        return search.playlist().SerializeAsString();
    case 3:
        return search.channel().SerializeAsString();
    case 4:
        return search.related().SerializeAsString();
    case 5:
        return search.mixed().SerializeAsString();
    case 6:
        return search.ytdl().SerializeAsString();
    // Kind 0 ends here too; MakeItems() writes the web settings by another way.
    default:
        return {};
    }
}

// Clears the settings of this one kind; the kind field and the other kinds' settings stay.
void ResetKind(pb::SiteSearch& search, int kind) {
    switch (kind) {
    case 0:
        search.clear_web();
        break;
    case 1:
        search.clear_video();
        break;
    case 2:
        search.clear_playlist();
        break;
    case 3:
        search.clear_channel();
        break;
    case 4:
        search.clear_related();
        break;
    case 5:
        search.clear_mixed();
        break;
    case 6:
        search.clear_ytdl();
        break;
    default:
        break;
    }
}

} // namespace

// The first row of a kind is the name written into new URLs: kind 1 gives "deridod.api.video",
// while "deridod.video" is only understood when read.
std::string KindName(int kind) {
    for (const auto& [id, name] : kNames)
        if (id == kind) return name;
    return {};
}

// The comparison is exact, including case, so callers must pass the host as it was written.
std::optional<int> KindOfName(const std::string& host) {
    for (const auto& [id, name] : kNames)
        if (host == name) return id;
    return std::nullopt;
}

std::string EncodeOptions(const std::string& bytes) {
    return messages::SscEncode(bytes);
}

std::optional<std::string> DecodeOptions(const std::string& text) {
    // Only what EncodeOptions writes: whole groups of four, padding only at
    // the end; the decoder itself is lenient about both.
    if (text.size() % 4 != 0) return std::nullopt;
    // For text of dots alone find_last_not_of gives npos, and npos + 1 wraps to 0, so all of it
    // counts as padding: "...." has 4 and is refused. "abc." has 1.
    const size_t padding = text.size() - std::min(text.find_last_not_of('.') + 1, text.size());
    if (padding > 2) return std::nullopt;
    // A dot before the trailing padding fails this check, because the loop covers everything up to
    // the padding.
    for (size_t i = 0; i < text.size() - padding; ++i) {
        const char c = text[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return std::nullopt;
    }
    return messages::SscDecode(text);
}

// Gives 0 for an unknown host, options that do not decode, or a message that does not parse.
int SourcePageSize(const util::Url& url) {
    const auto kind = KindOfName(url.host());
    if (!kind) return 0;
    // The web kind has a fixed page size, so its query is not looked at.
    if (*kind == 0) return 20;
    const auto params = util::QueryParams::Parse(url.query());
    const auto found = params.TryGet("ssc");
    // MakeItems() leaves "ssc" out when the settings serialize to nothing, so a missing parameter
    // is treated as empty text and not as an error.
    const auto bytes = DecodeOptions(found ? found->second : std::string());
    if (!bytes) return 0;
    std::optional<int> limit;
    switch (*kind) {
    case 1:
        limit = LimitOf<ssc_deridod::Video>(*bytes);
        break;
    case 2:
        limit = LimitOf<ssc_deridod::Playlist>(*bytes);
        break;
    case 3:
        limit = LimitOf<ssc_deridod::Channel>(*bytes);
        break;
    case 4:
        limit = LimitOf<ssc_deridod::Related>(*bytes);
        break;
    case 5:
        limit = LimitOf<ssc_deridod::Mixed>(*bytes);
        break;
    case 6:
        limit = LimitOf<ssc_ytdl::Search>(*bytes);
        break;
    default:
        break;
    }
    return limit.value_or(0);
}

int SourcePageSize(const std::string& text) {
    util::Url url;
    url.Parse(text);
    if (!url.valid()) return 0;
    // The names are matched with their case; the parsed record has the host
    // in lower case.
    const size_t start = text.find("://");
    if (start == std::string::npos) return 0;
    const size_t stop = text.find_first_of("/?#", start + 3);
    url.SetHost(text.substr(start + 3, stop == std::string::npos ? std::string::npos : stop - start - 3));
    return SourcePageSize(url);
}

SiteSearch::SiteSearch(pb::SiteSearch& message) : m_message(message) {
    // A kind outside the table is replaced in the message itself, so every later kind() is one the
    // functions above know.
    if (!InTable(static_cast<int>(m_message.kind()))) m_message.set_kind(pb::SITE_SEARCH_MIXED);
    m_config = MakeConfig(m_message, kind());
}

// Settings of the kind left behind stay in the message and are there again when the user switches
// back. The kind is not checked here, so the caller must pass one from the table.
void SiteSearch::SetKind(int kind) {
    m_message.set_kind(static_cast<pb::SiteSearchKind>(kind));
    m_config = MakeConfig(m_message, kind);
}

// Makes the editor again after a reset has dropped it; all use of the editor goes through here for
// that reason.
Config& SiteSearch::Editor() {
    if (!m_config) m_config = MakeConfig(m_message, kind());
    return *m_config;
}

// Gives "name: options", or just the one part that is not empty.
void SiteSearch::Describe(std::string& text, bool plain) {
    const std::string name = KindName(kind());
    std::string options;
    Editor().Describe(options, plain);
    if (!name.empty()) text += StyleValue(name, plain);
    if (!name.empty() && !options.empty()) text += ": ";
    text += options;
}

uint32_t SiteSearch::BuildMenu(OptionMenu& menu, uint32_t first_id, bool inline_lists) {
    auto& provider = menu.Column(util::Tr(11623, "Provider"));
    for (int kind : kProviderOrder)
        provider.AddItem(first_id + kind, RadioFlags(kind == this->kind()), KindName(kind));
    provider.AddSeparator();
    provider.AddItem(first_id + kResetOffset, kItemNormal, util::Tr(11609, "Reset"));
    // The editor may add columns, which ends the validity of provider, so it is not used after
    // this call.
    const uint32_t next = Editor().BuildMenu(menu, first_id + kProviderIds, inline_lists);
    const std::string limit = util::Tr(11641, "Limit");
    // Done last, when the editor's columns exist. It moves the limit directly under the provider
    // column; the count 0 adds no filler rows.
    if (menu.Find(limit)) menu.Stack(util::Tr(11623, "Provider"), limit, 0);
    return next;
}

bool SiteSearch::Command(ui::HWND parent, uint32_t id, uint32_t first_id, bool inline_lists) {
    // Must precede the subtraction, which would wrap around for a smaller id.
    if (id < first_id) return false;
    const uint32_t offset = id - first_id;
    if (offset < kKindCount) {
        SetKind(static_cast<int>(offset));
        return true;
    }
    if (offset == kResetOffset) {
        // The editor marks its message present, so it is made again only
        // when next needed: a reset kind stays absent until then.
        m_config = nullptr;
        ResetKind(m_message, kind());
        return true;
    }
    // The editor gets the same base as in BuildMenu(): with first_id 100 and id 110 it sees its
    // own offset 2.
    return Editor().Command(parent, id, first_id + kProviderIds, inline_lists);
}

// Replaces url completely, but entries already in params are kept and end up in the query as well.
void SiteSearch::MakeItems(util::Url& url, util::QueryParams& params) const {
    url = util::Url();
    url.SetScheme("search");
    url.SetHost(KindName(kind()));
    if (kind() == 0) {
        messages::PutWebSsc(params, m_message.web(), settings::ytdl_prefer.get());
    } else {
        const std::string bytes = KindBytes(m_message, kind());
        // Settings at their defaults add no parameter, which keeps the URL short; SourcePageSize()
        // reads such a URL as empty options.
        if (!bytes.empty()) params.SetString("ssc", EncodeOptions(bytes));
    }
    url.SetQuery(params.ToString());
}

} // namespace ss
