/*
 * Builds the program's command line for four kinds of URL and turns the JSON answer into calls on
 * the task callback. In each class GetArguments puts the switches for its URL behind those of the
 * base, and ParseOutput reads the answer. ParseOutput first checks the kind of answer and stops
 * before reporting media if it doesn't fit. Metadata becomes properties of the analysis before any
 * medium or entry is posted, except in the search, which sets none. The classes add no state of
 * their own: address, context and callback come from the base.
 */
#include "plugins/video/ytdl/program/program_extractors.h"

#include <map>

#include "plugins/video/core/log/log_core.h"
#include "plugins/video/extractors/formats/stream_formats.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/extractors/framework/page_helpers.h"
#include "plugins/video/ytdl/program/extractor.h"
#include "plugins/video/ytdl/program/listing.h"

namespace task::extractor {

using util::log::Logger;
using util::log::Severity;

namespace {

// The description's metadata made the analysis's properties.
std::vector<std::string> Join(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

void ReportErrors(task::Callback& callback, const std::vector<std::string>& errors) {
    for (const auto& error : errors)
        callback.AddResultLine(sa::Notification::WARNING, error);
}

} // namespace

std::vector<std::string> YoutubeDlPage::GetArguments() {
    return Join(YoutubeDlExtractor::GetArguments(), YoutubeDlPageSwitches(address));
}

// An answer for the pseudo-URL host is taken whatever its "_type" says, and an answer without
// "_type" counts as a video. A playlist passes only when the context sets
// "ytdl_video_from_playlist"; an unset value means no.
bool YoutubeDlPage::CheckType(const util::json::Object& output) {
    if (address.host() == kYoutubeDlHost) return true;
    const auto type = JsonFindText(output, "_type");
    if (!type || *type == "video") return true;
    if (*type == "playlist") {
        if (ctx::GetBool(context, "ytdl_video_from_playlist").value_or(false)) return true;
        if (auto webpage = JsonFindText(output, "webpage_url"))
            callback->AddResultLine(sa::Notification::FEED_URL, *webpage);
        else
            callback->AddResultLine(sa::Notification::WARNING, "no webpage_url field in playlist");
        return false;
    }
    callback->AddResultLine(sa::Notification::WARNING, "unexpected '_type' field: " + *type);
    return false;
}

// Works on one video object: the answer itself or, for a playlist that CheckType let through, its
// first entry. The remaining entries are not read.
void YoutubeDlPage::ParseOutput(const util::json::Object& output) {
    if (!CheckType(output)) return;
    // Stands in for a missing playlist entry and for a format that isn't an object. It is static,
    // so the pointer and references to it stay valid.
    static const util::json::Object empty;
    const util::json::Object* video = &output;
    if (JsonValueAsString(output, "_type") == std::string("playlist")) {
        // Set before the entries are looked at, so a playlist with no entries, or whose first
        // entry isn't an object, is read as a video without fields.
        video = &empty;
        const auto entries = output.find("entries");
        if (entries != output.end() && entries->second.is_array() && !entries->second.get_array().empty() &&
            entries->second.get_array().front().is_object())
            video = &entries->second.get_array().front().get_obj();
    }
    sa::Media page;
    ReadMetadata(*video, page);
    task::ApplyMediaProperties(*callback, page);

    // Takes the whole answer as well as the video, since the two differ when the video is a
    // playlist's first entry.
    const YoutubeDlVideoFacts facts = ReadVideoFacts(*video, output);
    int32_t count = 0;
    const auto formats = video->find("formats");
    // A video with a missing or empty "formats" list is itself described as the only format.
    if (formats != video->end() && formats->second.is_array() && !formats->second.get_array().empty()) {
        for (const auto& format : formats->second.get_array())
            count += AddFormat(format.is_object() ? format.get_obj() : empty, facts);
    } else {
        count += AddFormat(*video, facts);
    }
    // Counts the posted formats only: five formats of which two are skipped give 3. It is also
    // called with 0.
    callback->SetExpectedClipsCount(count);
}

// The result is added to a count, so true is 1 and false is 0. Only YoutubeDlSkipFormat is caught;
// another exception leaves ParseOutput before the expected count is set.
bool YoutubeDlPage::AddFormat(const util::json::Object& format, const YoutubeDlVideoFacts& facts) {
    sa::MediaPtr media;
    try {
        media = DescribeYoutubeDlFormat(format, facts, deridod_page::DescribeFormat);
    } catch (const YoutubeDlSkipFormat& e) {
        Logger(Severity::debug) << "skipped format from youtube-dl: " << e.what();
        return false;
    }
    callback->AddMedium(media);
    return true;
}

std::vector<std::string> YoutubeDlPlaylist::GetArguments() {
    return Join(YoutubeDlExtractor::GetArguments(), YoutubeDlPlaylistSwitches(address));
}

void YoutubeDlPlaylist::ParseOutput(const util::json::Object& output) {
    if (!IsPlaylistOutput(output)) return;
    auto media = DescribeYoutubeDlPlaylist(
        output, [this](const util::json::Object& object, sa::Media& into) { ReadMetadata(object, into); });
    task::ApplyMediaProperties(*callback, *media);
    // Set after the properties were applied to the analysis, so the pseudo-URL and the feed mark
    // belong to the posted item alone. Following that item leads to the listing of the entries.
    media->props.Set("url", PlaylistItemsUrl(address.ToString()).ToString());
    media->props.Set("feed_item", "true");
    callback->OnMediaFound({media});
}

std::vector<std::string> YoutubeDlPlaylistItems::GetArguments() {
    return Join(YoutubeDlExtractor::GetArguments(), YoutubeDlPlaylistItemsSwitches(address));
}

void YoutubeDlPlaylistItems::ParseOutput(const util::json::Object& output) {
    if (!IsPlaylistOutput(output)) return;
    // One reader serves both the playlist and its entries. It captures this, so it must not
    // outlive the extractor.
    const MetadataReader metadata = [this](const util::json::Object& object, sa::Media& into) {
        ReadMetadata(object, into);
    };
    auto playlist = DescribeYoutubeDlPlaylist(output, metadata);
    task::ApplyMediaProperties(*callback, *playlist);
    // The described playlist is passed along, so it has to be complete before the entries are
    // listed.
    const auto listing = ListPlaylistItems(output, address, *playlist, metadata);
    ReportErrors(*callback, listing.errors);
    callback->OnMediaFound(listing.entries);
    // Posted in a call of its own after the entries; an empty nextPage means that no further page
    // is offered.
    if (listing.nextPage) callback->OnMediaFound({listing.nextPage});
}

std::vector<std::string> YoutubeDlSearch::GetArguments() {
    return Join(YoutubeDlExtractor::GetArguments(), YoutubeDlSearchSwitches(address));
}

void YoutubeDlSearch::ParseOutput(const util::json::Object& output) {
    if (!IsPlaylistOutput(output)) return;
    const auto listing = ListSearchEntries(
        output, [this](const util::json::Object& object, sa::Media& into) { ReadMetadata(object, into); });
    ReportErrors(*callback, listing.errors);
    callback->OnMediaFound(listing.entries);
}

} // namespace task::extractor
