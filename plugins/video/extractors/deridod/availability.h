// Why a watch page offers no stream: the age-gate notice or the
// "unavailable" message of the page's HTML, or the error screen of the player
// response. The short reason goes to the analysis as a result line, the long
// text to the item's "description"; the page's title and image are still
// read so the item can be shown.
//
// Threads: the extractor's thread; the analysis calls take their own locks.
#pragma once

#include <string>

#include "plugins/video/core/json/json.h"
#include "plugins/video/tasks/page.h"

namespace task::extractor::deridod_page {

// The page's age-gate block, else a non-zero integer
// "playabilityStatus/desktopLegacyAgeGateReason" in the player response.
bool IsAgeGated(const std::string& page, const util::json::Value& playerResponse);

// Finds and reports the explanation; true when a reason was reported.
bool ReportUnavailable(task::Task& task, const std::string& page, const util::json::Value& playerResponse);

} // namespace task::extractor::deridod_page
