// The search page's task list as it is kept between runs: the mapping
// between a task and its stored form, and the file "search3.bin". Only
// resting states are stored; a task that was running comes back waiting.
// Pure functions apart from the file; any thread, on values the caller owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plugins/video/feeds/messages/task_list_feed.pb.h"

namespace messages {

struct TaskLogEntry {
    int32_t kind = 0; // 0 a message, 1 an error
    std::string text;
    int64_t time = 0; // 100 ns units since 1970
};

// What the list keeps of one task.
struct StoredTask {
    std::string location;
    int32_t state = 0;
    std::string title;
    std::string status;
    bool has_messages = false;
    std::string error_text;
    std::vector<TaskLogEntry> log;
    int64_t created = 0;
    int64_t finished = 0;
    std::map<int32_t, std::string> properties;
    double length = 0;
    std::size_t media_count = 0;
    bool has_target = false;
};

struct StoredTaskList {
    std::vector<StoredTask> tasks;
    std::string text;
    std::optional<lvctrl::State> view_state;
};

// The resting states; any other is a task being worked on.
inline constexpr int32_t kTaskIdle = 0;
inline constexpr int32_t kTaskWaiting = 1;
inline constexpr int32_t kTaskFinished = 7;

// One task in its stored form and back. Saving writes a state other than
// 0 and 7 as 1 (ready) with no warnings flag and no error text; loading
// turns a state other than 0, 1 and 7 into 0, and of two properties of one
// id keeps the first.
void SaveTask(const StoredTask& task, pb::TaskContext& out);
StoredTask LoadTask(const pb::TaskContext& in);

// The page's message with tasks set from list (fields 2 to 5 and the
// unknown fields of page kept).
pb::TaskListFeed SaveTaskList(const pb::TaskListFeed& page, const StoredTaskList& list);
// The list of a loaded message; feed keeps the rest, without tasks. A view
// state that was not stored stays empty (the list view applies the default
// state then).
StoredTaskList LoadTaskList(pb::TaskListFeed& feed);

// The text naming the list: the collection title, with " (<size>)" when the
// size is not 0.
std::string TaskListName(const pb::TaskListFeed& feed);
// A new search: settings and text set, the collection cleared.
void StartSearch(pb::TaskListFeed& feed, const pb::SiteSearch& search, const std::string& query);

// "search3.bin" in the plug-in's profile folder.
std::string SearchPageFile();
// A missing or damaged file gives an empty page and list (false).
bool LoadSearchPage(const std::string& path, pb::TaskListFeed& page, StoredTaskList& list);
bool SaveSearchPage(const std::string& path, const pb::TaskListFeed& page, const StoredTaskList& list);

} // namespace messages
