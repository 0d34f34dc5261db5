// Where a URL goes to the outside program. The lookups of the extractor
// framework ask the site factories first; with a program configured they
// then wrap what they found (possibly nothing) in a youtube-dl provider when
// the URL is an http(s) URL of a host the filter allows, or the entry
// pseudo-URL "https://youtube-dl?url=...", which always goes to the program.
// A youtube-dl provider answers the URL questions through the provider it
// wraps and hands that provider's run to the program's extractor as the
// built-in analysis. Besides: the providers of the program's search and
// playlist-page pseudo-URLs.
//
// Threads: providers are made by the lookups on any analysis thread; a
// provider's start time is set before it is started. A started job owns
// copies of the URL and of the analyzer (and through it the wrapped
// provider), never the youtube-dl provider itself.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/scheduler.h"
#include "plugins/video/tasks/extractors.h"
#include "plugins/video/ytdl/program/program_extractors.h"

namespace task::extractor {

template <typename Base, typename X> class YoutubeDlProvider : public Base {
public:
    YoutubeDlProvider(std::shared_ptr<Base> wrapped, util::Url url)
        : wrapped(std::move(wrapped)), url(std::move(url)) {}

    util::Url GetUrl() override { return wrapped ? wrapped->GetUrl() : url; }
    util::Url GetCanonicalUrl() override { return url; }

    void Start(task::Callback& callback) override {
        task::Scheduler& scheduler = callback.GetScheduler();
        scheduler.Post([analyzer = MakeAnalyzer(), copy = GetUrl(), &scheduler] {
            X extractor(analyzer, copy, scheduler.GetCallback(), *scheduler.Context());
            extractor.Execute();
        });
    }
    void Run(task::Callback& callback) override {
        X extractor(MakeAnalyzer(), GetUrl(), callback, *callback.GetScheduler().Context());
        extractor.Execute();
    }
    std::string GetName() const { return "youtube-dl"; }

    // The provider the lookup found before wrapping; may be empty.
    const std::shared_ptr<Base> wrapped;
    // The lookup's URL.
    const util::Url url;

private:
    // Runs the wrapped provider on the callback; nothing when none is.
    YoutubeDlExtractor::Analyzer MakeAnalyzer() const {
        if (!wrapped) return {};
        return [held = wrapped](task::Callback& callback) { held->Run(callback); };
    }
};

class YoutubeDlPageProvider : public YoutubeDlProvider<PageProvider, YoutubeDlPage> {
public:
    using YoutubeDlProvider::YoutubeDlProvider;
    util::Url GetCanonicalUrl() override { return wrapped ? wrapped->GetCanonicalUrl() : GetUrl(); }
    double GetStartTime() override { return wrapped ? wrapped->GetStartTime() : startTime; }
    void SetStartTime(double seconds) override {
        if (wrapped)
            wrapped->SetStartTime(seconds);
        else
            startTime = seconds;
    }
};

class YoutubeDlPlaylistProvider : public YoutubeDlProvider<FeedProvider, YoutubeDlPlaylist> {
public:
    using YoutubeDlProvider::YoutubeDlProvider;
    util::Url GetCanonicalUrl() override { return wrapped ? wrapped->GetCanonicalUrl() : GetUrl(); }
};

// WrapPageProvider and WrapFeedProvider, the last step of the lookups, are
// declared with the framework (tasks/extractors.h) and defined here.

// A provider that runs X on its URL without a built-in analysis, behind the
// recursion guard under its name.
template <typename X> class YoutubeDlRunProvider : public FeedProvider {
public:
    YoutubeDlRunProvider(util::Url url, std::string name) : url(std::move(url)), name(std::move(name)) {}
    util::Url GetUrl() override { return url; }
    void Start(task::Callback& callback) override {
        callback.EnterExtractorsChain(name);
        task::Scheduler& scheduler = callback.GetScheduler();
        scheduler.Post([copy = url, &scheduler] {
            X extractor({}, copy, scheduler.GetCallback(), *scheduler.Context());
            extractor.Execute();
        });
    }
    void Run(task::Callback& callback) override {
        callback.EnterExtractorsChain(name);
        X extractor({}, url, callback, *callback.GetScheduler().Context());
        extractor.Execute();
    }

protected:
    const util::Url url;
    const std::string name;
};

using YoutubeDlSearchProvider = YoutubeDlRunProvider<YoutubeDlSearch>;

// The canonical URL of a playlist page is the playlist's own URL.
class YoutubeDlPlaylistItemsProvider : public YoutubeDlRunProvider<YoutubeDlPlaylistItems> {
public:
    using YoutubeDlRunProvider::YoutubeDlRunProvider;
    util::Url GetCanonicalUrl() override;
};

} // namespace task::extractor
