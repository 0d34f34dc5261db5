/*
 * Turns task records into list-control rows and keeps those rows matched to the model being shown.
 * Each row's item parameter is the raw address of a record, so the model must own a record for as
 * long as its row exists. Cell texts flow from CellText through FillTexts into SetCell, which
 * writes to the control or, during a copy command, into a buffer. The numeric column ids tie
 * together CellText, the copy command numbers and the feed view's title cell. SetModel drives the
 * rest: it saves the old view state, swaps the rows and signal connections, then restores the new
 * model's state.
 */
#include "plugins/video/tasks/ui/task_list_view.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/cursor.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/files.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/ui/window_helpers.h"
#include "plugins/video/feeds/messages/list_state.h"
#include "plugins/video/tasks/feed/task_list_feed.h"

namespace tlv {

namespace {

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Reads only the leading digits: "12 views" gives 12, while empty, non-numeric or overflowing text
// gives 0, which the rating functions treat as no votes.
int64_t number(const SaTaskContext& record, sa::Property kind) {
    const std::string text = record.GetProperty(kind);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    return error == std::errc() ? value : 0;
}

} // namespace

// With 30 likes and 10 dislikes this gives 30 * 5 / 40 = "3.75". Without likes the text is empty
// even when there are dislikes.
std::string RatingText(int64_t likes, int64_t dislikes) {
    if (likes <= 0) return {};
    if (dislikes < 1) return fixed(5.0, 2);
    return fixed(static_cast<double>(likes) * 5 / static_cast<double>(likes + dislikes), 2);
}

std::string RatingRatioText(int64_t likes, int64_t dislikes) {
    // Small samples give no ratio: 5 likes to 10 dislikes is "-", 5 to 11 is "0.45", and a single
    // dislike counts only from 101 likes. Both branches need a dislike, so the division below
    // never has a zero divisor.
    if (!((likes > 0 && dislikes > 10) || (likes > 100 && dislikes > 0))) return "-";
    const double r = std::min(static_cast<double>(likes) / static_cast<double>(dislikes), 999.0);
    if (r < 1) return fixed(r, 2);
    // Keeps about three significant digits: 12.5 has two digits before the point, which leaves one
    // decimal. From 100 up no decimals remain and the fraction is cut off, so 250.9 shows as
    // "250".
    const int decimals = 3 - static_cast<int>(std::floor(std::log10(r) + 1));
    if (decimals > 0) return fixed(r, decimals);
    return std::to_string(static_cast<int64_t>(r));
}

std::string CellText(const SaTaskContext& record, int row, int column_id) {
    using sa::Property;
    switch (column_id) {
    case 10:
        return std::to_string(row + 1);
    case 0:
        // A length of exactly 0 shows as blank; others are rounded to the nearest second, so 61.5
        // is formatted as 62.
        return record.length == 0 ? std::string()
                                  : util::FormatDuration(static_cast<int64_t>(record.length + 0.5));
    case 1:
        return record.url;
    case 9:
        return record.GetProperty(Property::title);
    case 2:
        return record.GetProperty(Property::upload_date);
    case 3:
        return record.GetProperty(Property::channel_title);
    case 13:
        return record.GetProperty(Property::item_count);
    case 8:
        return record.GetProperty(Property::view_count);
    case 4:
        return record.GetProperty(Property::like_count);
    case 5:
        return record.GetProperty(Property::dislike_count);
    case 6:
        return RatingText(number(record, Property::like_count), number(record, Property::dislike_count));
    case 7:
        return RatingRatioText(number(record, Property::like_count), number(record, Property::dislike_count));
    case 11:
        return record.GetProperty(Property::channel_url);
    case 12:
        return record.GetProperty(Property::thumbnail_url);
    default:
        return {};
    }
}

} // namespace tlv

TaskListView::TaskListView() : CListColumnSelect(TaskListColumns()) {}

TaskListView::~TaskListView() {
    m_added.disconnect();
    m_removed.disconnect();
}

// Column -1 means the whole row. Texts go through the virtual SetCell, so the same path serves
// both display and copying.
void TaskListView::FillTexts(int row, int column_id, ui::LPARAM record) {
    const auto& r = *reinterpret_cast<const SaTaskContext*>(record);
    if (column_id != -1) {
        SetCell(row, column_id, tlv::CellText(r, row, column_id));
        return;
    }
    for (const TlvColumn& c : Columns())
        SetCell(row, c.id, tlv::CellText(r, row, c.id));
}

// In copy mode the row and column are ignored and the control stays untouched; the texts "a" and
// "b" are collected as a, CR LF, b.
void TaskListView::SetCell(int row, int column_id, const std::string& text) {
    if (!m_copyMode) {
        CListColumnSelect::SetCell(row, column_id, text);
        return;
    }
    if (!m_copyText.empty()) m_copyText += "\r\n";
    m_copyText += text;
}

// Scans linearly with one message per row, so the cost grows with the length of the list.
int TaskListView::RowOf(const SaTaskContext* record) const {
    const auto rows = static_cast<int>(ui::SendMessage(window(), ui::LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row) {
        ui::LVITEM item;
        item.mask = ui::LVIF_PARAM;
        item.iItem = row;
        if (ui::SendMessage(window(), ui::LVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&item)) &&
            item.lParam == reinterpret_cast<ui::LPARAM>(record))
            return row;
    }
    return -1;
}

void TaskListView::AddRows(const TaskRecords& records) {
    for (const SaTaskContextPtr& record : records)
        AppendRecord(reinterpret_cast<ui::LPARAM>(record.get()));
}

void TaskListView::RemoveRows(const TaskRecords& records) {
    for (const SaTaskContextPtr& record : records) {
        // Looked up afresh for each record, because every deletion shifts the rows below it. A
        // record without a row is skipped.
        const int row = RowOf(record.get());
        if (row >= 0) ui::SendMessage(window(), ui::LVM_DELETEITEM, static_cast<ui::WPARAM>(row), 0);
    }
}

// A null model just leaves the list empty. The old state must be captured first, while its rows
// still exist.
void TaskListView::SetModel(std::shared_ptr<ITaskList> model) {
    const ui::HWND list = window();
    const auto rows = static_cast<int>(ui::SendMessage(list, ui::LVM_GETITEMCOUNT, 0, 0));
    // On input the left field selects which rectangle is wanted; zero asks for the bounds of the
    // whole row.
    ui::RECT first{};
    ui::SendMessage(list, ui::LVM_GETITEMRECT, 0, reinterpret_cast<ui::LPARAM>(&first));
    if (m_model) {
        messages::ListRows now;
        now.selected.resize(static_cast<std::size_t>(rows));
        for (int row = 0; row < rows; ++row) {
            const auto state = ui::SendMessage(list, ui::LVM_GETITEMSTATE, static_cast<ui::WPARAM>(row),
                                               ui::LVIS_SELECTED | ui::LVIS_FOCUSED);
            now.selected[static_cast<std::size_t>(row)] = (state & ui::LVIS_SELECTED) != 0;
            if (state & ui::LVIS_FOCUSED) now.focused = row;
        }
        const auto top = static_cast<int32_t>(ui::SendMessage(list, ui::LVM_GETTOPINDEX, 0, 0));
        m_model->SetViewState(messages::CaptureState(now, top, first.bottom - first.top, false));
    }
    // Rows of the old model stop following it: its records may go while
    // another list is shown.
    m_added.disconnect();
    m_removed.disconnect();
    // Rows go before m_model is replaced, since releasing the old model may free the records their
    // item parameters point to.
    ui::SendMessage(list, ui::LVM_DELETEALLITEMS, 0, 0);
    m_model = std::move(model);
    if (!m_model) return;
    // Painting is off during the fill, so a long list is not redrawn for every row.
    ui::SendMessage(list, ui::WM_SETREDRAW, ui::FALSE, 0);
    AddRows(m_model->Tasks());
    ui::SendMessage(list, ui::WM_SETREDRAW, ui::TRUE, 0);
    // The slots capture a plain this. Tracking m_alive lets the signal drop them once the view's
    // flag has expired.
    const std::weak_ptr<void> alive = m_alive;
    m_added = m_model->ConnectAdded(
        ITaskList::RecordsSignal::slot_type([this](const TaskRecords& added) { AddRows(added); }).track_foreign(alive));
    m_removed = m_model->ConnectRemoved(
        ITaskList::RecordsSignal::slot_type([this](const TaskRecords& gone) { RemoveRows(gone); })
            .track_foreign(alive));
    lvctrl::State stored;
    if (!m_model->GetViewState(stored)) return;
    const auto count = static_cast<int>(ui::SendMessage(list, ui::LVM_GETITEMCOUNT, 0, 0));
    messages::ListRows restored;
    // ApplyState gets a selection vector already sized to the rows now shown, which may differ in
    // number from when the state was stored.
    restored.selected.resize(static_cast<std::size_t>(count));
    messages::ApplyState(stored, restored);
    for (int row = 0; row < count; ++row) {
        ui::UINT state = restored.selected[static_cast<std::size_t>(row)] ? ui::LVIS_SELECTED : 0;
        if (row == restored.focused) state |= ui::LVIS_FOCUSED;
        if (!state) continue;
        ui::LVITEM item;
        item.state = state;
        // The mask equals the state, so bits are only set; freshly added rows have nothing to
        // clear.
        item.stateMask = state;
        ui::SendMessage(list, ui::LVM_SETITEMSTATE, static_cast<ui::WPARAM>(row), reinterpret_cast<ui::LPARAM>(&item));
    }
    ui::RECT now{};
    // The stored scroll is in pixels and the scroll message takes a row: 340 pixels at a row
    // height of 17 is row 20. The height check also prevents a division by zero.
    if (restored.scroll > 0 && ui::SendMessage(list, ui::LVM_GETITEMRECT, 0, reinterpret_cast<ui::LPARAM>(&now)) &&
        now.bottom > now.top)
        ui::SendMessage(list, ui::WM_VSCROLL,
                        ui::MAKEWPARAM(ui::SB_THUMBPOSITION, restored.scroll / (now.bottom - now.top)), 0);
}

void TaskListView::AppendCopyItems(ui::HMENU menu) const {
    for (const TlvColumn& c : Columns()) {
        if (!c.copyable) continue;
        const std::string title = util::Tr(c.title, c.english);
        ui::AppendMenu(menu, ui::MF_STRING, static_cast<ui::UINT_PTR>(tlv::kCopyFirst + c.id), title.c_str());
    }
}

bool TaskListView::HandleCopyCommand(int command) {
    // Reverses the numbering of AppendCopyItems: command 33610 is column 9. A number outside the
    // range returns false, leaving it to other handlers.
    const int id = command - tlv::kCopyFirst;
    if (id < 0 || id > tlv::kCopyLast - tlv::kCopyFirst) return false;
    m_copyText.clear();
    const TlvColumn* column = nullptr;
    for (const TlvColumn& c : Columns()) {
        if (c.id == id && c.copyable) {
            column = &c;
            break;
        }
    }
    // The command is in the copy range but names no copyable column, so it counts as handled and
    // the clipboard is left alone.
    if (!column) return true;
    // Until the flag is cleared, SetCell collects text. If it stayed set, later cell updates would
    // never reach the control.
    m_copyMode = true;
    for (int row = -1;;) {
        // The search starts after the given row, so -1 includes row 0.
        row = static_cast<int>(
            ui::SendMessage(window(), ui::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(row), ui::LVNI_SELECTED));
        if (row < 0) break;
        FillCell(row, id);
    }
    m_copyMode = false;
    if (!m_copyText.empty()) SetClipboardText(m_copyText);
    return true;
}

// shared_from_this turns each raw item parameter into an owning pointer, so the returned records
// outlive their rows. It requires that a shared_ptr already owns the record.
TaskRecords TaskListView::SelectedRecords() const {
    TaskRecords out;
    for (int row = -1;;) {
        row = static_cast<int>(
            ui::SendMessage(window(), ui::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(row), ui::LVNI_SELECTED));
        if (row < 0) break;
        ui::LVITEM item;
        item.mask = ui::LVIF_PARAM;
        item.iItem = row;
        if (ui::SendMessage(window(), ui::LVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&item)) && item.lParam)
            out.push_back(reinterpret_cast<SaTaskContext*>(item.lParam)->shared_from_this());
    }
    return out;
}

FeedListView::FeedListView() = default;

FeedListView::~FeedListView() {
    m_feedChanged.disconnect();
    // Destroyed here rather than in a base destructor, so virtual calls made meanwhile still
    // resolve to this class.
    if (window()) ui::DestroyWindow(window());
}

// The path does not depend on the instance, so all feed views share one column file.
std::string FeedListView::SettingsPath() const {
    return util::GetProfileSubfolder() + "/" + tlv::kColumnsFile;
}

void FeedListView::SetFeed(std::shared_ptr<TaskListFeed> feed) {
    m_feedChanged.disconnect();
    // The old feed may go here, but m_model still holds its list, so SetModel can store the view
    // state in it.
    m_feed = std::move(feed);
    // The layer's list has no groups, so the feed's title has no header
    // row to refresh here; the page shows it.
    SetModel(m_feed ? std::shared_ptr<ITaskList>(m_feed->List()) : nullptr);
}

void FeedListView::FillTexts(int row, int column_id, ui::LPARAM record) {
    const auto& r = *reinterpret_cast<const SaTaskContext*>(record);
    if (!TaskListFeed::IsContinuable(r)) {
        TaskListView::FillTexts(row, column_id, record);
        return;
    }
    constexpr int title = 9;
    // The placeholder has text in the title column only; a request for another column sets
    // nothing, so it also adds nothing to a copy.
    if (column_id == -1 || column_id == title) SetCell(row, title, util::Tr(411, "...get more"));
}

// Returns false even after setting the cursor, so that normal mouse handling continues.
bool FeedListView::HandleMessage(ui::UINT msg, ui::WPARAM, ui::LPARAM lparam, ui::LRESULT&) {
    if (msg != ui::WM_MOUSEMOVE) return false;
    ui::LVHITTESTINFO hit;
    hit.pt = ui::POINT{ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)};
    if (ui::SendMessage(window(), ui::LVM_HITTEST, 0, reinterpret_cast<ui::LPARAM>(&hit)) < 0) return false;
    ui::LVITEM item;
    item.mask = ui::LVIF_PARAM;
    item.iItem = hit.iItem;
    if (ui::SendMessage(window(), ui::LVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&item)) && item.lParam &&
        TaskListFeed::IsContinuable(*reinterpret_cast<const SaTaskContext*>(item.lParam))) {
        // Loaded once; a predefined system cursor is shared and needs no destroying.
        static const ui::HCURSOR hand = ui::LoadCursor(nullptr, ui::IDC_HAND);
        ui::SetCursor(hand);
    }
    return false;
}
