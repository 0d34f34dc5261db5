// The page factory of the main site's single videos. It takes every address
// form of one video (watch page, short link, embed, shorts, live, the old
// "/v/" and "/e/" forms, attribution links, the user's live page) on the
// site's hosts, its short-link, embed and repeat domains, and answers with a
// watch-page provider for one canonical watch URL, carrying the address's
// start time ("t" in seconds) over to it.
//
// Threads: any; the factory keeps no state beyond its name.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "plugins/video/extractors/deridod/deridod_page_provider.h"
#include "plugins/video/tasks/extractors.h"

namespace task::extractor {

class DeridodPageFactory : public FactoryImpl<PageFactory, DeridodPageProvider> {
public:
    // Nested attribution links followed before an address is refused.
    static constexpr int kMaxAttributionLevels = 4;

    DeridodPageFactory();

    // The provider for a recognised address, else none; totallySure only
    // goes to the trace line of the test.
    std::shared_ptr<PageProvider> Create(util::Url url, bool totallySure) override;

    // The text itself when it is exactly 11 letters, digits, "_" or "-".
    static std::optional<std::string> MatchVideoId(const std::string& text);
    // Writes the trace line of the accepted test and makes the provider.
    std::shared_ptr<DeridodPageProvider> CreateProvider(const util::Url& canonical) const;

private:
    // levels: attribution links already followed on the way here.
    std::shared_ptr<PageProvider> Test(const util::Url& url, bool totallySure, int levels) const;
};

} // namespace task::extractor
