// The auto-updated playlists fetch their feeds through the feed process; the
// schedule lives on a floor below the process and takes it from here.
#include <memory>

#include "plugins/video/feeds/auto/schedule.h"
#include "plugins/video/input/feed/feed_loading.h"
#include "plugins/video/input/feed/feed_process.h"

namespace zu::feed {
namespace {

// A process whose portions go to the update as they come, so that the
// fetch ends once the update has met its old top item.
class UpdateFetch final : public Process {
public:
    UpdateFetch(unsigned portions, const std::function<bool(Portion&)>& take)
        : Process(portions), m_take(take) {}
    bool AppendPortion(Portion portion) override { return m_take(portion); }

private:
    const std::function<bool(Portion&)>& m_take;
};

class ProcessFetcher final : public auto_feed::FeedFetcher {
public:
    auto_feed::FetchResult Fetch(const std::string& url, unsigned portions,
                                 const std::function<bool(Portion&)>& take,
                                 tamberlyne_io::abort_callback& abort) override {
        // The feed's own entry is the first continuation: the portions
        // follow from it.
        UpdateFetch process(portions, take);
        process.readInfo = true;
        ConfigureProcess(process);
        Portion start;
        start.url.Parse(url);
        start.handles.add_item(process.Handle(url));
        NoProgress status;
        process.FetchPortions(std::move(start), status, abort);
        return {process.title};
    }
};

const bool g_installed = (auto_feed::SetFeedFetcher(std::make_shared<ProcessFetcher>()), true);

} // namespace
} // namespace zu::feed
