// Task events nobody reads, for the video plug-in's benchmarks that run
// analysis jobs and count what they found. Header only.
#pragma once

#include <cstdint>
#include <string>

#include "plugins/video/tasks/scheduler.h"

namespace bench {

class QuietEvents : public task::TaskEvents {
public:
    void Started(int64_t, sa::WorkStage) override {}
    void ResultLine(int64_t, const sa::Notification&) override {}
    void PropertyChanged(int64_t, sa::Property, const std::string&) override {}
    void MediaFound(int64_t, const sa::MediaList&) override {}
    void TaskEnded(int64_t, sa::WorkStage) override {}
    void PostRun(task::Scheduler&, const std::string&, bool) override {}
};

} // namespace bench
