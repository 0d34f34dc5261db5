/*
 * Builds subtitle items from two forms of site data. ParseCaptions makes one pass over the player
 * response's tracks, remembers their URLs and derives the translations from the default track's
 * URL. In deridod_captions the constructor splits the lists, ListTracks or TracksFromFields makes
 * the track items, and AddTranslations then extends that same list, so it has to run after one of
 * them. Links go through CaptionWebUrl before they are used, and the "origin" and "default" stream
 * properties carry the choice of the translations' source.
 */
#include "plugins/video/extractors/deridod/captions.h"

#include "platform/shared/text.h"
#include "plugins/video/extractors/deridod/deridod_page.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/extractors/framework/page_helpers.h"

namespace task::extractor {
namespace {

constexpr int kSubtitle = 3;

bool EqualsNoCase(const std::string& a, const char* b) {
    return stricmp_utf8(a.c_str(), b) == 0;
}

// Whether text holds part, both lower-cased by Unicode's simple mapping.
bool ContainsNoCase(const std::string& text, const std::string& part) {
    return uStringLower(text.c_str(), text.size()).find(uStringLower(part.c_str(), part.size())) != std::string::npos;
}

// A new subtitle item of the site, its stream with the codec, and the
// item's URL and formats.
struct NewItem {
    // The stream pointer is not owning: it refers to the stream added to media. Lists take a copy
    // of the shared pointer, so what is set through stream belongs to the same item the list
    // holds.
    explicit NewItem(const std::string& url) : media(std::make_shared<sa::Media>()) {
        media->props.Set("streams_count", "0");
        media->props.Set("site", "Deridod");
        stream = &sa::AddStream(*media, kSubtitle);
        media->props.Set("url", url);
        media->props.Set("format_name", "srt");
        media->props.Set("subs_fmt", "transcript");
        stream->Set("codec_name", "subrip");
    }
    sa::MediaPtr media;
    ctx::MutableImpl* stream;
};

// Looks two levels down and gives null when either member is missing or not an object. The result
// points into root.
const util::json::Object* ObjectAt(const util::json::Object& root, const char* first, const char* second) {
    const auto a = root.find(first);
    if (a == root.end() || !a->second.is_object()) return nullptr;
    const auto b = a->second.get_obj().find(second);
    if (b == a->second.get_obj().end() || !b->second.is_object()) return nullptr;
    return &b->second.get_obj();
}

const util::json::Array* ArrayOf(const util::json::Object& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->second.is_array()) return nullptr;
    return &found->second.get_array();
}

// Splitting comes before the pieces are parsed, so a comma written as %2C does not separate
// entries. "n=A&lc=en,n=B&lc=de" gives two entries. Empty text gives one entry without fields, and
// so does an empty piece between two commas; the readers skip these for want of their required
// fields.
std::vector<util::QueryParams> SplitEntries(const std::string& text) {
    std::vector<util::QueryParams> entries;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        entries.push_back(util::QueryParams::Parse(piece));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return entries;
}

// The subtitle stream of an item.
const ctx::MutableImpl* SubtitleStream(const sa::Media& media) {
    return sa::FirstStreamOfType(media, kSubtitle);
}

} // namespace

std::optional<std::string> CaptionWebUrl(const util::Url& base, const std::string& link) {
    // An empty reference would resolve to the page's own address, so it is refused first.
    if (link.empty()) return std::nullopt;
    const std::string resolved = util::ResolveReference(base.ToString(), link);
    const std::string scheme = util::UrlScheme(resolved);
    // The scheme is tested after resolving because a relative link has none of its own: "/tt?v=1"
    // on an https page passes, while a "file:" link is dropped.
    if (scheme != "http" && scheme != "https") return std::nullopt;
    return resolved;
}

namespace deridod_page {

void ParseCaptions(CaptionsRecord& record) {
    sa::MediaList items;
    const util::json::Object* renderer =
        ObjectAt(record.playerResponse, "captions", "playerCaptionsTracklistRenderer");
    const util::json::Array* tracks = renderer ? ArrayOf(*renderer, "captionTracks") : nullptr;
    // The index named by the audio tracks wins. Without one, the loop below picks the first
    // translatable track whose "vssId" is ".en".
    std::optional<int64_t> defaultIndex;
    if (renderer) defaultIndex = JsonFindInt(*renderer, "audioTracks[]/defaultCaptionTrackIndex");

    // Kept per track while reading, for the translations' source.
    std::vector<std::optional<std::string>> trackUrls;
    for (std::size_t i = 0; tracks && i < tracks->size(); ++i) {
        // The slot is added before any check can skip the track, so trackUrls[i] belongs to track
        // i. Without this, one skipped track would shift the default index onto a wrong URL.
        trackUrls.emplace_back();
        if (!(*tracks)[i].is_object()) continue;
        const util::json::Object& track = (*tracks)[i].get_obj();
        const bool translatable = JsonFindBool(track, "isTranslatable").value_or(false);
        // This stands before the "default" test further down, so a track chosen here is marked in
        // the same pass.
        if (!defaultIndex && translatable && JsonFindText(track, "vssId") == std::string(".en"))
            defaultIndex = int64_t(i);
        if (const auto base = JsonFindText(track, "baseUrl")) trackUrls.back() = CaptionWebUrl(record.address, *base);
        const auto url = trackUrls.back();
        const auto name = RunsToText(track, "name");
        const auto language = JsonFindText(track, "languageCode");
        // A track without a name or language makes no item, but its URL stays in trackUrls and can
        // still be the source of the translations.
        if (!url || !name || !language) continue;
        NewItem item(*url);
        item.stream->Set("name", *name);
        item.stream->Set("language_tag", *language);
        if (defaultIndex && *defaultIndex == int64_t(i)) item.stream->Set("default", "true");
        // Origin is "0" for a track without a kind, "2" for kind "asr" and "1" for the
        // translations below. A track of another kind gets no origin.
        const auto kind = track.find("kind");
        if (kind == track.end())
            item.stream->Set("origin", "0");
        else if (kind->second.is_string() && EqualsNoCase(kind->second.get_str(), "asr"))
            item.stream->Set("origin", "2");
        items.push_back(item.media);
    }

    // The index comes from page data and may point nowhere: with three tracks, an index of 3 or -1
    // leaves source empty, and then no translations are made.
    std::optional<std::string> source;
    if (defaultIndex && *defaultIndex >= 0 && std::size_t(*defaultIndex) < trackUrls.size())
        source = trackUrls[std::size_t(*defaultIndex)];
    const util::json::Array* languages = renderer ? ArrayOf(*renderer, "translationLanguages") : nullptr;
    if (source && languages) {
        for (const auto& entry : *languages) {
            if (!entry.is_object()) continue;
            const auto name = RunsToText(entry.get_obj(), "languageName");
            const auto code = JsonFindText(entry.get_obj(), "languageCode");
            if (!name || !code) continue;
            // The parameter is appended with "&", so the track URL is expected to carry a query
            // already: "...?v=1&lang=en" becomes "...?v=1&lang=en&tlang=de".
            NewItem item(*source + "&tlang=" + *code);
            item.stream->Set("name", *name);
            item.stream->Set("language_tag", *code);
            item.stream->Set("origin", "1");
            items.push_back(item.media);
        }
    }
    record.callback->OnMediaFound(items);
}

void PostParseCaptions(task::Callback& analysis, const util::Url& pageUrl, const util::json::Object& playerResponse) {
    PostCaptionsJob(analysis, pageUrl, playerResponse, &ParseCaptions);
}

} // namespace deridod_page

// In the initializer list baseUrl(baseUrl) fills the member from the parameter of the same name.
// Both lists are split here once, and the later calls read only the entries.
deridod_captions::deridod_captions(const std::string& baseUrl, const std::string& tracks,
                                   const std::string& translations, util::Url pageUrl, task::Callback& analysis,
                                   ctx::MutableImplMT& context)
    : Extractor(analysis, context, std::move(pageUrl)), baseUrl(baseUrl), trackEntries(SplitEntries(tracks)),
      translationEntries(SplitEntries(translations)) {}

sa::MediaList deridod_captions::ListTracks() {
    sa::MediaList items;
    const auto base = CaptionWebUrl(address, baseUrl);
    if (!base) return items;
    util::Url listUrl;
    listUrl.Parse(*base + "&type=list&asrs=1");
    util::XmlNode document;
    if (!DownloadXml(*this, PageRequest(listUrl), document)) return items;
    for (const util::XmlNode& node : document.children) {
        std::string rawName, code, original, translated;
        // All four attributes must be present, though they may be empty; a node lacking one is
        // skipped.
        if (!node.GetAttribute("name", rawName) || !node.GetAttribute("lang_code", code) ||
            !node.GetAttribute("lang_original", original) || !node.GetAttribute("lang_translated", translated))
            continue;
        // The shown name combines three attributes without repeating a language. "Commentary" with
        // original "English" and translated "Englisch" gives "English, Commentary (Englisch)"; a
        // raw name "English (UK)" already holds "English" and is kept as it is.
        std::string name;
        if (!rawName.empty() && !original.empty())
            name = ContainsNoCase(rawName, original) ? rawName : original + ", " + rawName;
        else
            name = rawName + original;
        if (!translated.empty() && !ContainsNoCase(name, translated))
            name = name.empty() ? translated : name + " (" + translated + ")";

        std::string kind;
        node.GetAttribute("kind", kind);
        // The request carries the raw name, not the composed one, and encodes it because it is
        // free text that could contain "&" or spaces.
        NewItem item(*base + "&lang=" + code + "&name=" + util::UrlEncode(rawName) + "&format=srv1&kind=" + kind);
        item.stream->Set("name", name);
        if (!kind.empty()) {
            // A kind other than "asr" sets no origin but is kept as a comment on the stream, so
            // the information is not lost.
            if (EqualsNoCase(kind, "asr")) item.stream->Set("origin", "2");
            else sa::AddComment(*item.stream, "unknown_kind", kind);
        }
        std::string isDefault;
        if (node.GetAttribute("lang_default", isDefault) && isDefault == "true") item.stream->Set("default", "true");
        item.stream->Set("language_tag", code);
        items.push_back(item.media);
    }
    return items;
}

sa::MediaList deridod_captions::TracksFromFields() {
    sa::MediaList items;
    for (const auto& entry : trackEntries) {
        const auto name = entry.TryGet("n");
        const auto link = entry.TryGet("u");
        const auto language = entry.TryGet("lc");
        // Only the kind "k" is optional; an entry without one of the other three fields is
        // skipped.
        if (!name || !link || !language) continue;
        const auto url = CaptionWebUrl(address, link->second);
        if (!url) continue;
        NewItem item(*url);
        item.stream->Set("name", name->second);
        item.stream->Set("language_tag", language->second);
        if (const auto kind = entry.TryGet("k"); kind && EqualsNoCase(kind->second, "asr"))
            item.stream->Set("origin", "2");
        items.push_back(item.media);
    }
    return items;
}

void deridod_captions::AddTranslations(sa::MediaList& items) {
    // Leaving here keeps items.front() below from being called on an empty list.
    if (items.empty()) return;
    sa::MediaPtr source;
    // The first item marked as default wins, even if several are marked.
    for (const auto& item : items) {
        const auto* stream = SubtitleStream(*item);
        if (stream && ctx::GetBool(*stream, "default").value_or(false)) {
            source = item;
            break;
        }
    }
    // The condition on source skips this loop when a default was found and ends it at the first
    // item of origin "0".
    for (std::size_t i = 0; !source && i < items.size(); ++i) {
        const auto* stream = SubtitleStream(*items[i]);
        if (stream && ctx::GetProperty(*stream, "origin") == std::string("0")) source = items[i];
    }
    if (!source) source = items.front();
    // The URL is copied out before the list grows, and the loop runs over the entries rather than
    // items, so appending cannot disturb either.
    const std::string url = ctx::GetProperty(source->props, "url").value_or("");
    for (const auto& entry : translationEntries) {
        const std::string code = entry.Get("lc");
        const std::string name = entry.Get("n");
        if (code.empty() || name.empty()) continue;
        NewItem item(url + "&tlang=" + code);
        item.stream->Set("language_tag", code);
        item.stream->Set("origin", "1");
        item.stream->Set("name", name);
        items.push_back(item.media);
    }
}

} // namespace task::extractor
