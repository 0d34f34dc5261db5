// "Search on Site": a floating window owned by the player's main window. A
// query (or a channel or playlist address) typed into the box with its
// history and suggestions is searched through the result feed; a line of
// links opens the options menu; the results are rows of the result list,
// the last row "...get more" fetching the next page. Rows are sent to a
// current or new playlist, queued, played and copied. Rows, query, options
// and columns survive closing the window and restarting.
//
// Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/core/types.h"
#include "plugins/video/tasks/list/task_list.h"
#include "sdk/metadb/metadb.h"

class TaskListFeed;
class FeedListView;

namespace zu::search {

inline constexpr int kQueryBox = 3101;
inline constexpr int kResults = 3102;
inline constexpr int kOptions = 3103;
inline constexpr const char* kResultsFile = "search3.bin";

// The row actions and their texts' numbers.
enum Action : uint32_t {
    kSend = 32851,
    kSendPlay = 32852,
    kAdd = 32853,
    kAddPlay = 32854,
    kSendNew = 32855,
    kSendNewPlay = 32856,
    kQueue = 32859,
    kPlay = 32860,
};

// Opens the window (activated or not); a second call brings the open one
// to the front. Nothing in quiet mode.
ui::HWND ShowPage(bool activate);
// The open window, or null.
ui::HWND PageWindow();
// Closes it as its close box does: the stored "open" flag goes off.
void ClosePage();
bool PageVisibleSetting();

// What the page's window holds, for the window module's tests.
FeedListView* PageList();
std::shared_ptr<TaskListFeed> PageFeed();

// The key code the player's shortcuts receive for a key and the modifier
// keys held: Shift 0x100, Ctrl 0x200, Alt 0x400, either Super key 0x800.
uint32_t ShortcutKeyCode(uint32_t vk, bool shift, bool ctrl, bool alt, bool super);

// The tracks of the records (the placeholder left out), in order.
metadb_handle_list_t TracksOf(const TaskRecords& records);

// The tracks of the records, registered with the track database with the
// rows' stored properties: the row numbers as track numbers when
// number_tracks, the playlist's title, address and position only when
// playlist_meta and the row knows its playlist's title.
metadb_handle_list_t SelectionTracks(const TaskRecords& records, const std::vector<int>& rows, bool number_tracks,
                                     bool playlist_meta);

// Runs a row action on the records (in order; the placeholder skipped);
// their tracks as SelectionTracks makes them. False when nothing was
// inserted or queued.
bool RunAction(uint32_t action, const TaskRecords& records, const std::vector<int>& rows, bool number_tracks,
               bool playlist_meta = false);

} // namespace zu::search
