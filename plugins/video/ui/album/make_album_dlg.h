// The album maker's window: one at a time, modeless over the main window.
// Page 1 lists the releases a search of the music catalogue found (one row
// per disc) and the tracks of the selected ones, which the user corrects in
// place; page 2 shows the cue sheet made of them. "Finish" stores the sheet
// with the item and puts its tracks after it in the playlist. The search and
// the corrections are kept for the item across runs.
//
// Threads: the main thread; the jobs' work runs on the progress service's
// worker and reaches the window only in their end step.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/core/types.h"
#include "plugins/video/album/maker/service/release_service.h"
#include "plugins/video/tasks/item_info.h"
#include "sdk/metadb/metadb_handle.h"
#include "sdk/service/abort_callback.h"

namespace zu::album {

// What the maker learns of its item before it can search: the artist and
// album as search phrases (quoted when they hold a blank), the description
// with CR LF line ends, and the whole seconds of the item.
struct ItemFacts {
    std::string artist;
    std::string album;
    std::string description;
    int length = 0;
};

// The item's facts through the player's input services and the item's
// stored record. Worker thread; throws what they throw.
ItemFacts ReadItemFacts(const ItemInfo& item, tamberlyne_io::abort_callback& abort);

// A tag value as one phrase of a search: in double quotes, with '"' and '\'
// escaped, when it holds a blank; as it is otherwise.
std::string SearchPhrase(const std::string& text);

// Where the maker gets its facts and replies and keeps its state; the
// defaults are the program's. Tests replace them before opening.
struct MakerHooks {
    std::function<ItemFacts(const ItemInfo&, tamberlyne_io::abort_callback&)> read_item = ReadItemFacts;
    ReplyFetcher fetch = FetchFromService;
    RequestSpacing* spacing = nullptr; // the process's one when null
    std::string search_path;           // MakerState's files; the profile's when empty
    std::string columns_path;
};
MakerHooks& TheMakerHooks();

// Opens the maker on the item, or brings the open one forward and flashes
// its caption. Nothing in quiet mode or for an empty track (an error line).
// Returns the window; null when none was made.
ui::HWND OpenMakeAlbum(const ItemInfo& item, const metadb_handle_ptr& track);
// The open maker's window; null when none is open.
ui::HWND MakeAlbumWindow();
// Whether the caption still flashes after a second opening.
bool MakeAlbumFlashing();

// Seconds as "mm:ss" below an hour, "hh:mm:ss" from an hour on.
std::string DurationText(int seconds);

// The window's control ids, for the tests' drivers.
inline constexpr int kReleasesList = 2501;
inline constexpr int kReleasesLabel = 2502;
inline constexpr int kTracksList = 2503;
inline constexpr int kTracksLabel = 2504;
inline constexpr int kDescriptionEdit = 2505;
inline constexpr int kDescriptionLabel = 2506;
inline constexpr int kSearchButton = 2507;
inline constexpr int kArtistEdit = 2508;
inline constexpr int kArtistLabel = 2509;
inline constexpr int kAlbumEdit = 2510;
inline constexpr int kAlbumLabel = 2511;
inline constexpr int kNextButton = 2512;
inline constexpr int kBackButton = 2513;
inline constexpr int kFinishButton = 2514;
inline constexpr int kCuesheetEdit = 2515;
inline constexpr int kCuesheetLabel = 2516;
inline constexpr int kQueryEdit = 2517;
inline constexpr int kQueryLabel = 2518;
// The drop-down half of the Search button (the search mode menu).
inline constexpr int kSearchModeButton = 2519;
// Menu commands.
inline constexpr int kCmdEditTitle = 33205;
inline constexpr int kCmdEditLength = 33206;
inline constexpr int kCmdEditStart = 33216;
inline constexpr int kCmdAdvanced = 33202;
inline constexpr int kCmdColumnsReset = 33203;
inline constexpr int kCmdColumnsAll = 33204;

} // namespace zu::album
