// Site-search settings as they travel and as they are kept: the "ssc" form
// of a kind's settings in a search URL, the request values that the data-API
// searches take from them, the publication windows, the search templates of
// the track context menu and the defaults of the stored variables. Pure
// functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "plugins/video/core/text/url.h"
#include "plugins/video/feeds/messages/stored_message.h"
#include "plugins/video/feeds/messages/search_context_menu.pb.h"
#include "plugins/video/feeds/messages/search_integrated.pb.h"
#include "plugins/video/feeds/messages/site_search.pb.h"
#include "plugins/video/feeds/messages/ssc_deridod.pb.h"
#include "plugins/video/feeds/messages/ssc_deridod_web.pb.h"

namespace messages {

// Base64 of the bytes with '-', '_' and '.' for '+', '/' and '='.
std::string SscEncode(const std::string& bytes);
// The bytes of an "ssc" text; empty when it does not decode.
std::string SscDecode(const std::string& text);

// Adds "ssc" with the message's bytes, only when there are any.
void PutSsc(util::QueryParams& params, const google::protobuf::MessageLite& settings);
// The web search's form: field 16666 never reaches "ssc"; the outside
// program's mode (or auto while ytdl_prefer is on) adds "tf"="ytdl".
void PutWebSsc(util::QueryParams& params, ssc_deridod::Web web, bool ytdl_prefer);

// The settings that "ssc" of params carries; the defaults when it is
// missing, empty or does not decode or parse.
template <typename M> M ReadSsc(const util::QueryParams& params) {
    M message;
    const auto found = params.TryGet("ssc");
    if (!found || found->second.empty()) return message;
    if (!Parse(message, SscDecode(found->second))) message.Clear();
    return message;
}

// The next page of a web search: offset plus 20.
ssc_deridod::Web NextWebPage(ssc_deridod::Web web);

// The serialized settings of the kind that runs (empty for an unset one).
std::string ActiveSettingsBytes(const pb::SiteSearch& search);

// "YYYY-MM-DDTHH:MM:SSZ" of seconds since 1970.
std::string Rfc3339(int64_t unix_seconds);

// The bounds of a window at time now (seconds since 1970), as request texts;
// empty for an open bound. For a relative window the older age gives the
// lower bound, whichever field holds it.
struct PublishedBounds {
    std::string after;
    std::string before;
};
PublishedBounds BoundsOf(const ssc_deridod::Published& window, int64_t now);
// The window's two numbers as lower and upper bound: for a relative window
// the older (larger) age first, whichever field holds it; 0 stays an open
// bound.
std::pair<int64_t, int64_t> OrderedBounds(const ssc_deridod::Published& window);

// A chosen window or location into its history: an equal entry (same
// window, respectively same coordinates and radius; titles not compared) is
// removed, the new one added and exchanged with the first entry, so that it
// stands first. A window with both bounds 0 is not stored.
void AddToHistory(ssc_deridod::PublishedHistory& history, const ssc_deridod::NamedPublished& item);
void AddToHistory(ssc_deridod::LocationHistory& history, const ssc_deridod::NamedLocation& item);

// Variable defaults.
pb::SearchIntegrated DefaultSearchIntegrated();
pb::SearchContextMenu DefaultSearchContextMenu();
ssc_deridod::PublishedHistory DefaultPublishedHistory();

// A caption "@res:<n>" as the built-in text n; anything else literally.
std::string TemplateCaption(const std::string& caption);
// The identity of a template's menu command: the MD5 of its bytes.
std::array<uint8_t, 16> TemplateIdentity(const pb::SearchContextMenuItem& item);

} // namespace messages
