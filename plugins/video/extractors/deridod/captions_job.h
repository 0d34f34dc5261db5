// The captions job of a watch page: the caption tracks named in the player
// response are read by a job of its own on the analysis's scheduler, beside
// the rest of the page; nothing waits for it.
//
// Threads: posted from the extractor's thread; the job runs on a scheduler
// worker and works only on its own copies of the page URL and the player
// response, so it may outlive the page run that posted it.
#pragma once

#include <functional>

#include "plugins/video/core/json/json.h"
#include "plugins/video/tasks/page.h"

namespace task::extractor::deridod_page {

// What the captions reader works on: the analysis (the task part, whose
// address is the page URL) and the job's own copy of the player response.
struct CaptionsRecord : task::Task {
    CaptionsRecord(task::Callback& analysis, util::Url pageUrl, util::json::Object response)
        : Task(analysis, std::move(pageUrl)), playerResponse(std::move(response)) {}
    util::json::Object playerResponse;
};

// Reads the tracks of a record and hands them to the analysis.
using CaptionsReader = std::function<void(CaptionsRecord&)>;

// Posts the job and returns at once. The job builds the record from the
// scheduler's analysis, the copied page URL and the copied player response,
// runs read on it and destroys the record; its exceptions are the
// scheduler's.
void PostCaptionsJob(task::Callback& analysis, const util::Url& pageUrl, const util::json::Object& playerResponse,
                     CaptionsReader read);

} // namespace task::extractor::deridod_page
