// The tag step.
#include "encoders/frontend/metadata/tag_copy.h"

#include "encoders/frontend/log.h"
#include "encoders/sinks/tags/artwork_resize.h"
#include "encoders/sinks/tags/image_codec.h"
#include "encoders/sinks/tags/tag_keys.h"

#include <cctype>
#include <regex>
#include <strings.h>

// Moves metadata from a source to a sink, finding out by dynamic_cast what each of them supports
// and skipping what is not. Chapters go first and need no tag store; tags and covers need one. The
// name filter applies to the input's tags alone, so values from the options reach the sink even
// under names it refuses. Start times are turned into durations by a separate helper that
// copyTagsToSink does not call.
bool isTagAllowed(const std::string& name) {
    // Compiled once; std::regex objects are safe to share for matching.
    static const std::vector<std::regex> patterns = [] {
        std::vector<std::regex> list;
        for (const char* p : {"accuraterip.*", "compatiblebrands", "ctdb.*confidence", "cuesheet",
                              "cuetrack.*", "encodedby", "encodingapplication", "itunnorm", "itunpgap",
                              "itunsmpb", "log", "majorbrand", "minorversion", "replaygain.*"})
            list.emplace_back(p, std::regex::ECMAScript);
        return list;
    }();
    std::string normalised;
    for (char c : name)
        if (c != ' ' && c != '-' && c != '_') normalised += char(std::tolower(uint8_t(c)));
    // regex_match needs the whole name to fit: "log" is refused but "LOGFILE" passes, and
    // "CUE_TRACK01_TITLE", normalised to "cuetrack01title", falls under "cuetrack.*".
    for (const auto& pattern : patterns)
        if (std::regex_match(normalised, pattern)) return false;
    return true;
}

namespace {

// The input's cover, resized with --artwork-size. A picture too large to
// decode is left out with a warning; any other failure of the resizing ends
// the job.
void copyCover(const std::string& cover, IArtworkWriter& artwork, const Options& opts) {
    std::string image = cover;
    if (opts.artwork_size) {
        try {
            resizeArtwork(cover.data(), cover.size(), opts.artwork_size, image);
        } catch (const ImageTooLargeError& e) {
            logMessage("WARNING: %s\n", e.what());
            // Leaves before addArtwork, so the unresized picture is not stored either.
            return;
        }
    }
    artwork.addArtwork(image);
}

} // namespace

void copyTagsToSink(ISource& source, ISink& sink, const Options& opts, std::string encoderDescription) {
    if (auto* parser = dynamic_cast<IChapterParser*>(&source)) {
        auto* writer = dynamic_cast<IChapterWriter*>(&sink);
        if (writer && !parser->getChapters().empty()) writer->setChapters(parser->getChapters());
    }
    auto* store = dynamic_cast<ITagStore*>(&sink);
    if (!store) return;
    auto* artwork = dynamic_cast<IArtworkWriter*>(store);
    if (auto* parser = dynamic_cast<ITagParser*>(&source)) {
        for (const auto& [name, value] : parser->getTags()) {
            if (strcasecmp(name.c_str(), "cover art") == 0) {
                // The input's cover is copied only on request, and never
                // beside covers given on the command line.
                if (opts.copy_artwork && opts.artwork_images.empty() && artwork)
                    copyCover(value, *artwork, opts);
                // Skips setTag whether or not the cover was copied, so picture bytes never end up
                // as a text tag.
                continue;
            }
            if (isTagAllowed(name)) store->setTag(name, value);
        }
    }
    // Set after the input's tags and before the switches', which may therefore replace it.
    store->setTag("encoding application", opts.banner + ", " + encoderDescription);
    for (const auto& [code, value] : opts.tags)
        if (auto name = tagNameForAtom(code)) store->setTag(*name, value);
    for (const auto& [name, value] : opts.long_tags)
        store->setTag(name, value);
    if (artwork)
        for (const auto& image : opts.artwork_images)
            artwork->addArtwork(image);
}

std::vector<Chapter> chaptersFromStartTimes(const std::vector<Chapter>& starts, double totalSeconds) {
    std::vector<Chapter> chapters;
    for (size_t i = 0; i < starts.size(); ++i) {
        // Starts 0, 60 and 90.5 with a total of 100 give 60, 30.5 and 9.5.
        double end = i + 1 < starts.size() ? starts[i + 1].second : totalSeconds;
        chapters.emplace_back(starts[i].first, end - starts[i].second);
    }
    return chapters;
}
