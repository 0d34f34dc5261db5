// The ordered list of task records behind a list view: records in display
// order, signals when records are added, removed or changed, the view state
// of the list control that last showed it, a free text, and the stored form
// pb::TasksList.
//
// A record's state means, for the list: 0 not started or cancelled, 1 ready,
// 2 started, 3 to 6 analysis under way, 7 finished; 2 to 6 are active.
//
// Threads: no lock of its own (the signals guard their slot lists); the
// owner serialises use. Slots run on the emitting thread.
#pragma once

#include <boost/signals2/signal.hpp>
#include <memory>
#include <string>
#include <vector>

#include "plugins/video/feeds/messages/task_list_feed.pb.h"
#include "plugins/video/tasks/list/task_record.h"

enum class WhatChanged : int32_t { properties = 4 };

using TaskRecords = std::vector<SaTaskContextPtr>;

class ITaskList {
public:
    using RecordsSignal = boost::signals2::signal<void(const TaskRecords&)>;
    using ChangedSignal = boost::signals2::signal<void(const SaTaskContextPtr&, WhatChanged)>;
    using TextChangedSignal = boost::signals2::signal<void()>;

    virtual ~ITaskList() = default;
    // Owner set to this list, appended in order; then added with the vector.
    virtual void Add(const TaskRecords& records) = 0;
    // Position 0 connects behind every slot, any other in front.
    virtual boost::signals2::connection ConnectAdded(const RecordsSignal::slot_type& slot, int position = 0) = 0;
    // Active records have their event signalled and are kept in stopping;
    // records found in the list lose their owner and leave it. Then removed
    // with the whole argument, records not in the list included.
    virtual void Remove(const TaskRecords& records) = 0;
    // Remove of every record in state 7 without an error text.
    virtual void RemoveFinished() = 0;
    virtual void RemoveAll() = 0;
    virtual boost::signals2::connection ConnectRemoved(const RecordsSignal::slot_type& slot, int position = 0) = 0;
    virtual const TaskRecords& Tasks() const = 0;
    // out holds the active records in list order, then, with with_stopping,
    // the stopping ones.
    virtual void GetActive(TaskRecords& out, bool with_stopping) const = 0;
    // Exchanges two display positions; nothing for a position outside the
    // list. No signal.
    virtual void Swap(std::size_t i, std::size_t j) = 0;
    virtual boost::signals2::connection ConnectChanged(const ChangedSignal::slot_type& slot, int position = 0) = 0;
    virtual std::u16string GetText() const = 0;
    // Emits text changed only when the text differs.
    virtual void SetText(const std::u16string& text) = 0;
    virtual boost::signals2::connection ConnectTextChanged(const TextChangedSignal::slot_type& slot,
                                                           int position = 0) = 0;
    // False without a stored state; otherwise copies it into out.
    virtual bool GetViewState(lvctrl::State& out) const = 0;
    virtual void SetViewState(const lvctrl::State& state) = 0;
};

class TaskList : public ITaskList, public std::enable_shared_from_this<TaskList> {
public:
    static std::shared_ptr<TaskList> Create() { return std::shared_ptr<TaskList>(new TaskList()); }
    ~TaskList() override;
    TaskList(const TaskList&) = delete;
    TaskList& operator=(const TaskList&) = delete;

    void Add(const TaskRecords& records) override;
    boost::signals2::connection ConnectAdded(const RecordsSignal::slot_type& slot, int position = 0) override;
    void Remove(const TaskRecords& records) override;
    void RemoveFinished() override;
    void RemoveAll() override;
    boost::signals2::connection ConnectRemoved(const RecordsSignal::slot_type& slot, int position = 0) override;
    const TaskRecords& Tasks() const override { return m_tasks; }
    void GetActive(TaskRecords& out, bool with_stopping) const override;
    void Swap(std::size_t i, std::size_t j) override;
    boost::signals2::connection ConnectChanged(const ChangedSignal::slot_type& slot, int position = 0) override;
    std::u16string GetText() const override { return m_text; }
    void SetText(const std::u16string& text) override;
    boost::signals2::connection ConnectTextChanged(const TextChangedSignal::slot_type& slot,
                                                   int position = 0) override;
    bool GetViewState(lvctrl::State& out) const override;
    void SetViewState(const lvctrl::State& state) override;

    // Appends a record for every stored task (owner set, no signal), takes
    // the text and the view state (an empty one when none is stored).
    void Load(const pb::TasksList& message);
    // One stored task of record: an interrupted analysis is stored as ready,
    // and warnings and error only for states 0 and 7; only the number of
    // found media survives.
    static void SaveTask(const SaTaskContext& record, pb::TaskContext& message);
    // Emits changed on behalf of a record.
    void EmitChanged(const SaTaskContextPtr& record, WhatChanged what) { m_changed(record, what); }

    static bool IsActive(const SaTaskContext& record) { return record.state >= 2 && record.state <= 6; }

private:
    TaskList() = default;

    RecordsSignal m_added;
    RecordsSignal m_removed;
    ChangedSignal m_changed;
    TextChangedSignal m_textChanged;
    std::u16string m_text;
    TaskRecords m_tasks;
    TaskRecords m_stopping;
    std::unique_ptr<lvctrl::State> m_viewState;
};
