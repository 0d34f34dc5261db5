// Holds the place of the Atom-feed job while its reader is not linked in:
// the reader's own definition of deridod_rss::Post replaces this weak one
// at link time, and this file goes once the reader is in the tree.
#include "plugins/video/extractors/deridod/rss.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/notification.h"
#include "plugins/video/tasks/scheduler.h"

namespace task::extractor {

[[gnu::weak]] void deridod_rss::Post(task::Scheduler& scheduler, int kind, const std::string& id) {
    scheduler.GetCallback().Log(util::log::Severity::error)
        << "the Atom feed reader is not built in (kind " << kind << ", id " << id << ")";
}

} // namespace task::extractor
