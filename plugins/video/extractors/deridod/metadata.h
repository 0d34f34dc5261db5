// The watch page's metadata and page facts. Each field is looked for in a
// fixed order of sources (the old-style player parameters, the player
// response, the page data, the page's HTML) and the first source the
// analysis accepts wins: title, description, view count, channel title and
// address, like and dislike counts, upload date and thumbnail go to the
// analysis as item properties; "live", "duration" and "stereo_3d" go to the
// analysis context for the streams.
//
// A missing source moves on to the next one; nothing here reports an error.
// The page patterns are searched case-insensitively; a search the engine
// gives up on (a tag that never closes in a huge page) finds nothing.
//
// Threads: the extractor's thread; the analysis takes its own locks.
#pragma once

#include <optional>
#include <string>

#include "plugins/video/core/json/json.h"
#include "plugins/video/extractors/deridod/stream_formats_page.h"
#include "plugins/video/core/ctx.h"
#include "plugins/video/tasks/page.h"

namespace task::extractor::deridod_page {

// What the steps read and where they write.
struct PageSources {
    task::Task& task; // the analysis and the page URL
    ctx::Mutable& context;
    const LegacyParams& legacy;
    const std::string& page;
    const util::json::Object& pageData; // document 0
    const util::json::Object& playerResponse;
};

// Title, description, view count, channel title, channel URL, then the
// counts and the upload date.
void ParseMetadata(const PageSources& sources);
void ParseLikes(const PageSources& sources);
// Nothing for a label starting with "No "; otherwise its decimal digits
// (any script's), when there are any.
void SetCountFromLabel(const PageSources& sources, sa::Property field, const std::string& label);
void ParseUploadDate(const PageSources& sources);
// "upload_date" as "%04d-%02d-%02d".
void SetUploadDate(const PageSources& sources, int year, int month, int day);
void ParseThumbnail(const PageSources& sources);
// "live" (always written) and "duration", then the stereo layout.
void ParsePageFacts(const PageSources& sources);
void ParseStereoLayout(const PageSources& sources);
// The page data's text at path as "description"; true when accepted.
bool DescriptionFromData(const PageSources& sources, const std::string& path);

// The text at a path of the page data ("name[]" steps into every element of
// an array, the first that has the rest counts); none when missing or empty.
std::optional<std::string> DataText(const util::json::Object& data, const std::string& path);

} // namespace task::extractor::deridod_page
