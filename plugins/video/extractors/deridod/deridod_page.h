// The site's page services shared by its extractors: the plain text of a
// text object (a string or a list of formatted "runs", link pieces replaced
// by their target addresses), and the interface-language parameter "hl" of
// the requests to the site's web pages.
//
// Threads: any; RunsToText reads only its arguments, SetLanguageParam reads
// the translation service's current language and changes only its query.
#pragma once

#include <optional>
#include <string>

#include "plugins/video/core/json/json.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/core/translation.h"

namespace task::extractor::deridod_page {

// The text under key ("" for the object itself): the pieces of its
// "runs", else its "simpleText", else its "content"; absent when empty.
std::optional<std::string> RunsToText(const util::json::Object& object, const std::string& key);
// Sets "hl" from the plug-in's interface language; a language the site
// does not know leaves the query unchanged.
void SetLanguageParam(util::QueryParams& query);
// The value of "hl" for a language record; none for a language the site
// does not know.
std::optional<std::string> LanguageParamValue(const MultiLanguage::Language& language);

} // namespace task::extractor::deridod_page
