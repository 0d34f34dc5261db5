// The rows of a task list in a column-selectable list control: one row per
// record, its media-description properties in the columns, kept in step
// with the list's added and removed signals, and a copy command per column.
// FeedListView shows the task list of a search feed, its next-page
// placeholder as a "...get more" row under a hand cursor.
//
// Main thread; the list's signals may come from a worker, whose changes the
// control then takes on the main thread while the worker waits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

#include "plugins/video/tasks/list/task_list.h"
#include "plugins/video/tasks/ui/list_column_select.h"

class TaskListFeed;

namespace tlv {

inline constexpr int kCopyFirst = 33601;
inline constexpr int kCopyLast = 33614;
inline constexpr const char* kColumnsFile = "search_columns3.bin";

// "5.00" or likes × 5 / (likes + dislikes) with 2 decimals; empty without likes.
std::string RatingText(int64_t likes, int64_t dislikes);
// The likes per dislike ("-" with too few of either), at most 999.
std::string RatingRatioText(int64_t likes, int64_t dislikes);
// The text of the record's cell of the column; row counts from 0.
std::string CellText(const SaTaskContext& record, int row, int column_id);

} // namespace tlv

class TaskListView : public CListColumnSelect {
public:
    TaskListView();
    ~TaskListView() override;

    // The old model keeps the rows' state for when it is shown again.
    void SetModel(std::shared_ptr<ITaskList> model);
    std::shared_ptr<ITaskList> Model() const { return m_model; }
    // A "Copy <column>" item per copyable column.
    void AppendCopyItems(ui::HMENU menu) const;
    // True for every copy command; the column's texts of the selected rows
    // go to the clipboard, one line each.
    bool HandleCopyCommand(int command);
    // The records of the selected rows, in row order.
    TaskRecords SelectedRecords() const;

protected:
    void FillTexts(int row, int column_id, ui::LPARAM record) override;
    void SetCell(int row, int column_id, const std::string& text) override;
    // The row whose item parameter is the record; -1 for none.
    int RowOf(const SaTaskContext* record) const;

private:
    void AddRows(const TaskRecords& records);
    void RemoveRows(const TaskRecords& records);

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::shared_ptr<ITaskList> m_model;
    boost::signals2::scoped_connection m_added;
    boost::signals2::scoped_connection m_removed;
    bool m_copyMode = false;
    std::string m_copyText;
};

class FeedListView : public TaskListView {
public:
    FeedListView();
    ~FeedListView() override;
    void SetFeed(std::shared_ptr<TaskListFeed> feed);
    std::shared_ptr<TaskListFeed> Feed() const { return m_feed; }

protected:
    void FillTexts(int row, int column_id, ui::LPARAM record) override;
    bool HandleMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result) override;
    std::string SettingsPath() const override;

private:
    std::shared_ptr<TaskListFeed> m_feed;
    boost::signals2::scoped_connection m_feedChanged;
};
