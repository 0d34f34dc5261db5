// The auto-updated playlists fetch their feeds through the feed process; the
// schedule lives on a floor below the process and takes it from here.
#include <memory>

#include "plugins/video/feeds/auto/schedule.h"
#include "plugins/video/input/feed/feed_loading.h"
#include "plugins/video/input/feed/feed_process.h"

namespace zu::feed {
namespace {

class ProcessFetcher final : public auto_feed::FeedFetcher {
public:
    auto_feed::FetchResult Fetch(const std::string& url, unsigned portions,
                                 const std::function<bool(metadb_handle_list_t&)>& take,
                                 tamberlyne_io::abort_callback& abort) override {
        // The feed's own entry is the first continuation: the portions
        // follow from it.
        Process process(portions);
        process.readInfo = true;
        ConfigureProcess(process);
        metadb_handle_list_t start;
        start.add_item(process.makeHandle ? process.makeHandle(url)
                                          : metadb::get()->handle_create(playable_location(url.c_str(), 0)));
        process.FetchPortions(start, take, abort);
        auto infos = std::make_shared<std::vector<EntryInfo>>(std::move(process.infos));
        return {process.title, [infos] { CommitEntryInfo(*infos); }};
    }
};

const bool g_installed = (auto_feed::SetFeedFetcher(std::make_shared<ProcessFetcher>()), true);

} // namespace
} // namespace zu::feed
