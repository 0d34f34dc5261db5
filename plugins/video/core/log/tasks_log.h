// The task log: for the last ten analysis tasks, the lines each task logged
// (message text only) and its warning and error counts, for problem reports.
// Nothing is written to disk.
//
// Threads: records and the task framework's events arrive on any thread; one
// mutex guards the map.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/video/core/log/log_core.h"
#include "sdk/service/service.h"

namespace util::log {

struct TaskEntry {
    std::string title; // the first line, empty until then
    std::string text;  // every line, separated by a line feed
    int32_t errors = 0;
    int32_t warnings = 0;
};

class TasksLog : public service_base {
    TAM_SERVICE_INTERFACE(TasksLog, service_base,
                          {0xA00D066A, 0x1C24, 0x4A39, {0x84, 0x3D, 0x4F, 0x16, 0xD3, 0x63, 0x2A, 0x37}})
public:
    // 3. Copies of the entries by ascending task id, masked. Any thread.
    virtual std::vector<TaskEntry> entries() = 0;
};

class TasksLogImpl : public TasksLog {
public:
    static constexpr std::size_t kKeptTasks = 10;

    std::vector<TaskEntry> entries() override;

    // A task reached a stage: with ten tasks kept the oldest goes, whichever
    // task the event is for; a task not yet kept gets an empty entry.
    void onStage(int64_t task, int stage);
    // Kind 0 counts a warning, 1 an error; other kinds are ignored.
    void onNotification(int64_t task, int kind);
    // A task record's text: appended to its entry, if it has one.
    void addLine(int64_t task, std::string text);
    // Adds the task destination to the logging core; once.
    void install();

private:
    class Sink;
    std::mutex m_lock; // guards m_tasks
    std::map<int64_t, TaskEntry> m_tasks;
    std::shared_ptr<Sink> m_sink;
};

TasksLogImpl& TheTasksLog();

} // namespace util::log
