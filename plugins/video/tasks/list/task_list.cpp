// The task list and its stored form.
#include "plugins/video/tasks/list/task_list.h"

#include <algorithm>

#include "plugins/video/core/text/html.h"
#include "plugins/video/feeds/messages/task_store.h"

namespace {

// The slot type is taken from the signal, so one helper serves signals with different signatures.
// Dropping the returned connection does not disconnect the slot.
template <typename S> boost::signals2::connection ConnectAt(S& signal, const typename S::slot_type& slot, int position) {
    return signal.connect(slot, position == 0 ? boost::signals2::at_back : boost::signals2::at_front);
}

} // namespace

// Releases the records while the signals still exist, since members are destroyed only after this
// body. A record that is shared elsewhere lives on.
TaskList::~TaskList() {
    m_viewState.reset();
    m_tasks.clear();
    m_stopping.clear();
    m_text.clear();
}

void TaskList::Add(const TaskRecords& records) {
    for (const auto& record : records) {
        // weak_from_this needs a list held by a shared_ptr, which Create ensures. The list holds
        // its records strongly, so a strong reference back would form a cycle. Duplicates are not
        // filtered: a record added twice is listed twice.
        record->SetOwner(weak_from_this());
        m_tasks.push_back(record);
    }
    m_added(records);
}

boost::signals2::connection TaskList::ConnectAdded(const RecordsSignal::slot_type& slot, int position) {
    return ConnectAt(m_added, slot, position);
}

// records must not be the vector that Tasks() returns, because the loop erases from it. Slots run
// after the loop and see the list as it is once everything has been taken out.
void TaskList::Remove(const TaskRecords& records) {
    for (const auto& record : records) {
        // Tested before the search, so an active record is signalled and kept even when this list
        // does not contain it. GetActive can then still report it after it has left the display.
        if (IsActive(*record)) {
            if (record->finishedEvent) record->finishedEvent->Fire();
            m_stopping.push_back(record);
        }
        const auto it = std::find(m_tasks.begin(), m_tasks.end(), record);
        if (it != m_tasks.end()) {
            record->SetOwner({});
            m_tasks.erase(it);
        }
    }
    m_removed(records);
}

void TaskList::RemoveFinished() {
    TaskRecords finished;
    // Gathered first, because Remove changes m_tasks and would upset this loop. The removed signal
    // is emitted even when nothing qualified, with an empty vector.
    for (const auto& record : m_tasks)
        if (record->state == 7 && record->errorText.empty()) finished.push_back(record);
    static_cast<ITaskList*>(this)->Remove(finished);
}

void TaskList::RemoveAll() {
    // The copy is needed: passing m_tasks itself would have Remove erase from the vector it is
    // iterating over.
    const TaskRecords all = m_tasks;
    static_cast<ITaskList*>(this)->Remove(all);
}

boost::signals2::connection TaskList::ConnectRemoved(const RecordsSignal::slot_type& slot, int position) {
    return ConnectAt(m_removed, slot, position);
}

void TaskList::GetActive(TaskRecords& out, bool with_stopping) const {
    out.clear();
    for (const auto& record : m_tasks)
        if (IsActive(*record)) out.push_back(record);
    if (with_stopping) out.insert(out.end(), m_stopping.begin(), m_stopping.end());
}

void TaskList::Swap(std::size_t i, std::size_t j) {
    // Positions are unsigned, so a -1 passed in arrives as a huge number and is rejected here too.
    if (i >= m_tasks.size() || j >= m_tasks.size()) return;
    std::swap(m_tasks[i], m_tasks[j]);
}

boost::signals2::connection TaskList::ConnectChanged(const ChangedSignal::slot_type& slot, int position) {
    return ConnectAt(m_changed, slot, position);
}

void TaskList::SetText(const std::u16string& text) {
    if (text == m_text) return;
    // Stored before the signal, so slots calling GetText see the new text, and a slot that sets
    // the same text again ends at the comparison above.
    m_text = text;
    m_textChanged();
}

boost::signals2::connection TaskList::ConnectTextChanged(const TextChangedSignal::slot_type& slot, int position) {
    return ConnectAt(m_textChanged, slot, position);
}

bool TaskList::GetViewState(lvctrl::State& out) const {
    if (!m_viewState) return false;
    if (&out != m_viewState.get()) out = *m_viewState;
    return true;
}

void TaskList::SetViewState(const lvctrl::State& state) {
    // The copy is complete before the old state is released, so state may refer to the stored one.
    m_viewState = std::make_unique<lvctrl::State>(state);
}

// Adds to what the list already holds, so a second call appends its tasks behind the first. The
// text is assigned directly and emits no signal either.
void TaskList::Load(const pb::TasksList& message) {
    for (const auto& stored : message.tasks()) {
        const messages::StoredTask task = messages::LoadTask(stored);
        auto record = std::make_shared<SaTaskContext>(task.location);
        record->state = task.state;
        record->title = util::Utf8ToUtf16(task.title);
        record->status = util::Utf8ToUtf16(task.status);
        record->hasWarnings = task.has_messages;
        record->errorText = task.error_text;
        for (const auto& entry : task.log) record->lines.push_back({entry.kind, entry.text, entry.time});
        record->created = task.created;
        record->finished = task.finished;
        for (const auto& [kind, text] : task.properties) record->properties.emplace(sa::Property(kind), text);
        record->length = task.length;
        if (task.has_target) record->mediaSlot.emplace();
        for (std::size_t i = 0; i < task.media_count; ++i) record->foundMedia.push_back(std::make_shared<sa::Media>());
        record->SetOwner(weak_from_this());
        m_tasks.push_back(std::move(record));
    }
    m_text = util::Utf8ToUtf16(message.list_text());
    // A default state is stored when the message has none, so GetViewState returns true after a
    // load.
    static_cast<ITaskList*>(this)->SetViewState(message.has_view_state() ? message.view_state() : lvctrl::State());
}

// The counterpart of Load, field by field: a field added to one has to be added to the other or it
// is lost on the way. Values are copied as they are; the rules for the stored state belong to
// messages::SaveTask. The list's text and view state are not written here.
void TaskList::SaveTask(const SaTaskContext& record, pb::TaskContext& message) {
    messages::StoredTask task;
    task.location = record.url;
    task.state = record.state;
    task.title = util::Utf16ToUtf8(record.title);
    task.status = util::Utf16ToUtf8(record.status);
    task.has_messages = record.hasWarnings;
    task.error_text = record.errorText;
    for (const auto& line : record.lines) task.log.push_back({line.kind, line.text, line.time});
    task.created = record.created;
    task.finished = record.finished;
    for (const auto& [kind, text] : record.properties) task.properties.emplace(int32_t(kind), text);
    task.length = record.length;
    task.media_count = record.foundMedia.size();
    task.has_target = record.mediaSlot.has_value();
    messages::SaveTask(task, message);
}
