/*
 * Wraps the reader, the page URL and the player response in one closure and posts it to the
 * analysis's scheduler.
 */
#include "plugins/video/extractors/deridod/captions_job.h"

#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/scheduler.h"

namespace task::extractor::deridod_page {

void PostCaptionsJob(task::Callback& analysis, const util::Url& pageUrl, const util::json::Object& playerResponse,
                     CaptionsReader read) {
    task::Scheduler& scheduler = analysis.GetScheduler();
    // The scheduler is captured by reference and must outlive the job; the analysis is not
    // captured but asked from it when the job runs.
    scheduler.Post([&scheduler, pageUrl, playerResponse, read = std::move(read)] {
        CaptionsRecord record(scheduler.GetCallback(), pageUrl, playerResponse);
        read(record);
    });
}

} // namespace task::extractor::deridod_page
