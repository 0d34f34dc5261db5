/*
 * Maps a task list between its in-memory values and the protobuf page that is kept in a file.
 * Saving copies the page, replaces its tasks with ones built from the list and hands the result to
 * SaveMessageFile. Loading parses the file, lifts the tasks out into a StoredTaskList and strips
 * them from the page. After a load the page and the list are therefore held apart, and
 * SaveTaskList joins them again.
 */
#include "plugins/video/feeds/messages/task_store.h"

#include "plugins/video/feeds/messages/stored_message.h"

namespace messages {
namespace {

bool Resting(int32_t state) {
    return state == kTaskIdle || state == kTaskWaiting || state == kTaskFinished;
}

} // namespace

// The repeated fields are appended to, so out must arrive without log entries, properties or
// containers, as the newly added task from SaveTaskList does.
void SaveTask(const StoredTask& task, pb::TaskContext& out) {
    out.set_location(task.location);
    // Waiting does not count as settled, although Resting accepts it: a task saved in state 1
    // keeps its state but loses its warnings flag and error text, just like one in state 4, which
    // is written as 1.
    const bool settled = task.state == kTaskIdle || task.state == kTaskFinished;
    out.set_state(settled ? task.state : kTaskWaiting);
    out.set_title(task.title);
    out.set_status(task.status);
    out.set_has_messages(settled && task.has_messages);
    out.set_error_text(settled ? task.error_text : std::string());
    for (const TaskLogEntry& entry : task.log) {
        auto* log = out.add_log();
        log->set_kind(entry.kind);
        log->set_text(entry.text);
        log->set_time(entry.time);
    }
    out.set_created(task.created);
    out.set_finished(task.finished);
    for (const auto& [id, value] : task.properties) {
        auto* property = out.add_properties();
        property->set_id(id);
        property->set_value(value);
    }
    out.set_length(task.length);
    auto* media = out.mutable_media();
    for (std::size_t i = 0; i < task.media_count; ++i) media->add_containers();
    // The target is created even when there is none to keep, so it is the container inside it that
    // tells LoadTask whether the task had a target.
    auto* target = out.mutable_target();
    if (task.has_target) target->mutable_container();
}

StoredTask LoadTask(const pb::TaskContext& in) {
    StoredTask task;
    task.location = in.location();
    task.state = Resting(in.state()) ? in.state() : kTaskIdle;
    task.title = in.title();
    task.status = in.status();
    task.has_messages = in.has_messages();
    task.error_text = in.error_text();
    for (const auto& log : in.log()) task.log.push_back({log.kind(), log.text(), log.time()});
    task.created = in.created();
    task.finished = in.finished();
    for (const auto& property : in.properties()) task.properties.emplace(property.id(), property.value());
    task.length = in.length();
    task.has_target = in.target().has_container();
    task.media_count = std::size_t(in.media().containers_size());
    return task;
}

pb::TaskListFeed SaveTaskList(const pb::TaskListFeed& page, const StoredTaskList& list) {
    pb::TaskListFeed out(page);
    out.clear_tasks();
    auto* tasks = out.mutable_tasks();
    for (const StoredTask& task : list.tasks) SaveTask(task, *tasks->add_tasks());
    tasks->set_list_text(list.text);
    if (list.view_state) *tasks->mutable_view_state() = *list.view_state;
    return out;
}

StoredTaskList LoadTaskList(pb::TaskListFeed& feed) {
    StoredTaskList list;
    for (const auto& task : feed.tasks().tasks()) list.tasks.push_back(LoadTask(task));
    list.text = feed.tasks().list_text();
    // An unset state applies as the default one; it is kept only when stored.
    if (feed.tasks().has_view_state()) list.view_state = feed.tasks().view_state();
    feed.clear_tasks();
    return list;
}

std::string TaskListName(const pb::TaskListFeed& feed) {
    if (feed.collection_size() == 0) return feed.collection_title();
    return feed.collection_title() + " (" + std::to_string(feed.collection_size()) + ")";
}

void StartSearch(pb::TaskListFeed& feed, const pb::SiteSearch& search, const std::string& query) {
    *feed.mutable_site_search() = search;
    feed.set_query(query);
    feed.clear_collection_title();
    feed.clear_collection_size();
}

std::string SearchPageFile() {
    return ProfileFilePath("search3.bin");
}

bool LoadSearchPage(const std::string& path, pb::TaskListFeed& page, StoredTaskList& list) {
    pb::TaskListFeed feed;
    if (!LoadMessageFile(path, feed)) {
        page.Clear();
        list = StoredTaskList();
        return false;
    }
    // The list must be taken before feed is moved into page, because LoadTaskList reads the tasks
    // from feed and then clears them there.
    list = LoadTaskList(feed);
    page = std::move(feed);
    return true;
}

bool SaveSearchPage(const std::string& path, const pb::TaskListFeed& page, const StoredTaskList& list) {
    return SaveMessageFile(path, SaveTaskList(page, list));
}

} // namespace messages
