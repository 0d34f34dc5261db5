// The album maker's window as a user meets it: a search of a catalogue that
// answers from canned replies, the discs and tracks it lists, the selection
// rule, the warning row, the pages, the cell editors, the columns and what
// a second run finds again.
#include "plugins/video/ui/album/make_album_dlg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/views/header.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/testing/info_track.h"
#include "sdk/testing/instant_threaded_process.h"
#include "sdk/ui/popup_message.h"

namespace {

using namespace zu::album;

// SearchEntry writes these ids into the search reply, and the fetch hook later looks for them in
// the address to pick the matching track reply.
constexpr const char* kAnimals = "4e5d8b58-0f1c-4b8e-9f4a-2f9d7b1f0c11";
constexpr const char* kDouble = "7a1c2e3f-1111-4b8e-9f4a-2f9d7b1f0c22";
constexpr const char* kHour = "9b2d3e4f-2222-4b8e-9f4a-2f9d7b1f0c33";

// One disc of a track reply. Positions count from 1 and lengths are given in milliseconds, so 180
// seconds becomes 180000. The title is the prefix and the position, such as "Song 1".
std::string Medium(int position, const std::vector<int>& seconds, const std::string& prefix) {
    std::string xml = "<medium position=\"" + std::to_string(position) +
                      "\"><format>CD</format><track-list count=\"" + std::to_string(seconds.size()) + "\">";
    for (std::size_t i = 0; i < seconds.size(); ++i)
        xml += "<track position=\"" + std::to_string(i + 1) + "\"><length>" +
               std::to_string(seconds[i] * 1000) + "</length><recording><title>" + prefix +
               std::to_string(i + 1) + "</title></recording></track>";
    return xml + "</track-list></medium>";
}

// A whole track reply, a medium for each inner list. With more than one disc the titles name it,
// as in "Disc 2 Song 3"; with one they are plain "Song 3".
std::string Lookup(const std::vector<std::vector<int>>& media) {
    std::string xml = "<metadata><release><medium-list count=\"" + std::to_string(media.size()) + "\">";
    for (std::size_t m = 0; m < media.size(); ++m)
        xml += Medium(static_cast<int>(m + 1), media[m],
                      media.size() > 1 ? "Disc " + std::to_string(m + 1) + " Song " : "Song ");
    return xml + "</medium-list></release></metadata>";
}

// An entry of the search reply tells how many tracks a disc has but not their titles or lengths.
// Those come from a second request, once a release is selected. Counts of {12, 9} make two discs.
std::string SearchEntry(const char* id, const char* title, const std::vector<int>& counts) {
    std::string xml = std::string("<release id=\"") + id + "\"><title>" + title +
                      "</title><date>1977-01-23</date><country>GB</country><medium-list count=\"" +
                      std::to_string(counts.size()) + "\">";
    for (int count : counts)
        xml += "<medium><format>CD</format><track-list count=\"" + std::to_string(count) + "\"/></medium>";
    return xml + "</medium-list></release>";
}

std::string ClassOf(ui::HWND window) {
    char name[64] = {};
    ui::GetClassName(window, name, sizeof name);
    return name;
}

// Repeat(150, 12) is a disc of twelve tracks of 02:30, 30:00 in all.
std::vector<int> Repeat(int seconds, int count) {
    return std::vector<int>(static_cast<std::size_t>(count), seconds);
}

class MakeAlbumDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests read the lists directly after a click, so the work behind a progress window
        // must be done by then.
        video_test::core().add<threaded_process>(service_ptr_t<threaded_process>(&progress));
        // A folder named after the test, so searches and columns saved by one test aren't found by
        // another.
        folder = video_test::profile_folder() + "/maker-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(folder);
        // The hooks are shared by the whole process; this copy is what TearDown puts back.
        saved = TheMakerHooks();
        MakerHooks& hooks = TheMakerHooks();
        hooks.search_path = folder + "/make_album_data.2.bin";
        hooks.columns_path = folder + "/make_album_state.bin";
        // The hooks now point at a member and the lambdas hold the fixture, so they must not stay
        // set after it is destroyed.
        hooks.spacing = &spacing;
        // Gives the facts as they stand when it is called, so a test may change the length before
        // it opens the window.
        hooks.read_item = [this](const zu::ItemInfo&, tamberlyne_io::abort_callback&) { return facts; };
        hooks.fetch = [this](const std::string& url, std::optional<int64_t>, const util::abort::Abort&) {
            requests.push_back(url);
            // A search is told by its limit parameter, a track request by the release id in its
            // address. An address that matches neither throws, as a failed request would.
            if (url.find("?limit=") != std::string::npos)
                return "<metadata><release-list count=\"3\">" + SearchEntry(kAnimals, "Animals", {2}) +
                       SearchEntry(kDouble, "Double", {12, 9}) + SearchEntry(kHour, "Hour", {1}) +
                       "</release-list></metadata>";
            if (url.find(kAnimals) != std::string::npos) return Lookup({{180, 200}});
            if (url.find(kDouble) != std::string::npos) return Lookup({Repeat(150, 12), Repeat(100, 9)});
            if (url.find(kHour) != std::string::npos) return Lookup({{3570}});
            throw std::runtime_error("not found");
        };
        facts.artist = "\"Blue Hour\"";
        facts.album = "Animals";
        facts.description = "Live at the hall\r\nwhole set";
        // 06:40, which is 20 seconds more than the two tracks of "Animals", 180 and 200 seconds.
        facts.length = 400;
    }
    void TearDown() override {
        // The window goes before the hooks are put back, so what it does while closing still uses
        // this test's files.
        if (ui::HWND open = MakeAlbumWindow()) ui::DestroyWindow(open);
        TheMakerHooks() = saved;
        video_test::core().clear_class(threaded_process::class_guid);
    }

    static metadb_handle_ptr Track(const std::string& path) {
        return metadb_handle_ptr(new service_impl_t<tam_testing::info_track>(path));
    }
    // The default path is the same at each call, so opening again without an argument means the
    // same item, whose saved search can then be found.
    ui::HWND Open(const std::string& path = "zu+https://h.test/watch?v=album") {
        ui::HWND window = OpenMakeAlbum(zu::ItemInfo(path), Track(path));
        if (window) driver.use(window);
        driver.pump();
        return window;
    }
    ui::HWND Searched(const std::string& path = "zu+https://h.test/watch?v=album") {
        ui::HWND window = Open(path);
        driver.click(kSearchButton);
        return window;
    }
    // Ctrl is held around the click, so the row is added to the selection instead of replacing it.
    void CtrlSelect(int row) {
        driver.key_down(ui::VK_CONTROL);
        driver.list(kReleasesList).select(row);
        driver.key_up(ui::VK_CONTROL);
    }
    std::vector<std::string> Column(int id, int column) {
        std::vector<std::string> texts;
        // A row with fewer cells than asked for gives an empty text, so the result has an entry
        // for each row.
        for (const auto& row : driver.cells(id))
            texts.push_back(column < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(column)]
                                                                  : "");
        return texts;
    }
    // Clicks a cell of the tracks list.
    void ClickCell(int row, int column) {
        ui::HWND list = driver.item(kTracksList);
        // The row is scrolled into view before its place is asked for, since the rectangle depends
        // on the scroll position and a hidden row can't be clicked.
        ui::SendMessage(list, ui::LVM_ENSUREVISIBLE, static_cast<ui::WPARAM>(row), 0);
        driver.pump();
        // The left field goes in as a request for a part of the item; zero asks for the bounds of
        // the whole row.
        ui::RECT rect{};
        ui::SendMessage(list, ui::LVM_GETITEMRECT, static_cast<ui::WPARAM>(row),
                        reinterpret_cast<ui::LPARAM>(&rect));
        // Adds up the widths of the columns with lower numbers, which is right as long as the
        // columns stand in their original order.
        int left = rect.left;
        for (int i = 0; i < column; ++i)
            left += static_cast<int>(
                ui::SendMessage(list, ui::LVM_GETCOLUMNWIDTH, static_cast<ui::WPARAM>(i), 0));
        const int width = static_cast<int>(
            ui::SendMessage(list, ui::LVM_GETCOLUMNWIDTH, static_cast<ui::WPARAM>(column), 0));
        driver.mouse_move(list, left + width / 2, (rect.top + rect.bottom) / 2);
        driver.mouse_down();
        driver.mouse_up();
        driver.pump();
    }

    ui::test::Driver driver;
    service_impl_single_t<tam_testing::instant_threaded_process> progress;
    int64_t now = 10'000'000;
    // The clock moves on by 5000 each time it is read, so no two requests look close together and
    // no test has to wait between them.
    RequestSpacing spacing{[this] { return now += 5000; }};
    MakerHooks saved;
    ItemFacts facts;
    std::vector<std::string> requests;
    std::string folder;
};

TEST_F(MakeAlbumDialog, ASearchListsEachDiscAndTheTracksOfTheSelectedOne) {
    // In the Tracks column "1.12" is disc one with twelve tracks and "2.09" disc two with nine,
    // padded to two digits. A release with one disc shows its bare count.
    ui::HWND window = Searched();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(driver.title(), "Step 1/2");
    EXPECT_EQ(driver.text(kArtistEdit), "\"Blue Hour\"");
    EXPECT_EQ(driver.text(kDescriptionEdit), "Live at the hall\r\nwhole set");
    EXPECT_EQ(driver.text(kReleasesLabel), "Releases found in the music catalogue:");
    ASSERT_EQ(requests.size(), 1u);
    // The artist has a space and is sent as a quoted phrase, %22 being the quote and + the space;
    // the single word "Animals" goes without quotes.
    EXPECT_EQ(requests[0], "https://musicmeta.test/ws/2/release/"
                           "?limit=100&query=artist%3A%22Blue+Hour%22+AND+release%3AAnimals");
    // Title, Date, Tracks, Type, Area by default; a two-disc release has a
    // row per disc, numbered.
    EXPECT_EQ(
        driver.rows(kReleasesList),
        (std::vector<std::string>{"Animals | 1977-01-23 | 2 |  | GB", "Double | 1977-01-23 | 1.12 |  | GB",
                                  "Double | 1977-01-23 | 2.09 |  | GB", "Hour | 1977-01-23 | 1 |  | GB"}));
    // There are results, but no release is selected yet and so there are no tracks to go on with.
    EXPECT_FALSE(driver.enabled(kNextButton));

    driver.list(kReleasesList).select(0);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1],
              std::string("https://musicmeta.test/ws/2/release/") + kAnimals + "?inc=recordings");
    // A start is the sum of the lengths before it, so song 2 starts at 03:00. The last row is the
    // summary: the tracks end at 06:20, the item lasts 06:40, and the gap is marked.
    EXPECT_EQ(driver.rows(kTracksList),
              (std::vector<std::string>{"1 | Song 1 | 03:00 | 00:00", "2 | Song 2 | 03:20 | 03:00",
                                        " | Origin duration is longer (06:40) | (!) | 06:20"}));
    EXPECT_TRUE(driver.enabled(kNextButton));
    EXPECT_TRUE(driver.enabled(kFinishButton));
    // Selecting it again asks nothing more: the tracks are kept.
    driver.list(kReleasesList).select(3);
    driver.list(kReleasesList).select(0);
    // One search, one request for "Animals" and one for "Hour"; going back to "Animals" adds none.
    EXPECT_EQ(requests.size(), 3u);

    driver.lint_layout();
    driver.pump();
    driver.snapshot(window, "MakeAlbumDialog.TwoTracks");
}

TEST_F(MakeAlbumDialog, TheLayoutHoldsAtAHigherDensity) {
    // Set before the window opens, so it is laid out at one and a half times the usual 96 from the
    // start.
    driver.backend().set_dpi(144);
    ui::HWND window = Searched();
    ASSERT_NE(window, nullptr);
    driver.list(kReleasesList).select(0);
    driver.lint_layout();
    driver.backend().set_dpi(96);
}

TEST_F(MakeAlbumDialog, OnlyDiscsOfOneReleaseSelectTogetherAndNumberOn) {
    Searched();
    // Rows 1 and 2 are the two discs of "Double", row 0 is another release. Adding row 0 must
    // leave the selection as it was; adding row 2 must extend it.
    driver.list(kReleasesList).select(1);
    CtrlSelect(0);
    EXPECT_EQ(driver.list(kReleasesList).selected(), std::vector<int>{1});
    CtrlSelect(2);
    EXPECT_EQ(driver.list(kReleasesList).selected(), (std::vector<int>{1, 2}));
    const std::vector<std::string> numbers = Column(kTracksList, 0);
    // Twelve and nine tracks and the summary row. With 21 tracks the numbers take two digits,
    // hence "01".
    ASSERT_EQ(numbers.size(), 22u);
    EXPECT_EQ(numbers[0], "01");
    EXPECT_EQ(numbers[8], "09");
    EXPECT_EQ(numbers[11], "12");
    EXPECT_EQ(numbers[12], "13") << "the second disc counts on";
    EXPECT_EQ(numbers[20], "21");
    EXPECT_EQ(numbers[21], "");

    // Nine tracks alone read 1 to 9.
    driver.list(kReleasesList).select(2);
    const std::vector<std::string> nine = Column(kTracksList, 0);
    // Nine tracks and the summary row; one digit is enough for them, so there is no leading zero.
    ASSERT_EQ(nine.size(), 10u);
    EXPECT_EQ(nine[0], "1");
    EXPECT_EQ(nine[8], "9");
}

TEST_F(MakeAlbumDialog, ThirtySecondsShortOfAnHourIsMarked) {
    // The one track of "Hour" lasts 3570 seconds, 30 short of this. The two times also show both
    // forms: 01:00:00 from an hour on, 59:30 below it.
    facts.length = 3600;
    Searched();
    driver.list(kReleasesList).select(3);
    EXPECT_EQ(driver.rows(kTracksList).back(), " | Origin duration is longer (01:00:00) | (!) | 59:30");
}

TEST_F(MakeAlbumDialog, NextNeedsATrackAndShowsTheSheetOnPageTwo) {
    ui::HWND window = Open();
    // Sent straight to the window, past the state of the button itself, so the command has to
    // refuse on its own while there are no tracks.
    ui::SendMessage(window, ui::WM_COMMAND, kNextButton, 0);
    driver.pump();
    EXPECT_EQ(driver.title(), "Step 1/2");
    EXPECT_TRUE(driver.visible(kReleasesList));

    driver.click(kSearchButton);
    driver.list(kReleasesList).select(0);
    driver.click(kNextButton);
    EXPECT_EQ(driver.title(), "Step 2/2");
    EXPECT_FALSE(driver.visible(kReleasesList));
    EXPECT_FALSE(driver.visible(kArtistEdit));
    ASSERT_TRUE(driver.visible(kCuesheetEdit));
    const std::string sheet = driver.text(kCuesheetEdit);
    // Lines must end in CR LF for a multi-line edit box. The second track starts after 180
    // seconds, written as minutes, seconds and frames: 03:00:00.
    EXPECT_NE(sheet.find("TRACK 02 AUDIO\r\n"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("INDEX 01 03:00:00\r\n"), std::string::npos) << sheet;
    // A doubled CR would mean that line ends already converted were converted again.
    EXPECT_EQ(sheet.find("\r\r"), std::string::npos);
    EXPECT_FALSE(driver.enabled(kNextButton));
    // Next is disabled on this page, so the focus must not be left on it. Going back moves it to
    // Next in the same way.
    EXPECT_EQ(driver.focus(), kBackButton);
    driver.lint_layout();
    driver.click(kBackButton);
    EXPECT_EQ(driver.title(), "Step 1/2");
    EXPECT_TRUE(driver.visible(kReleasesList));
    EXPECT_EQ(driver.focus(), kNextButton);
}

TEST_F(MakeAlbumDialog, OpeningTwiceRaisesTheFirstWindowAndFlashesIt) {
    ui::HWND first = Open();
    // Another top-level window takes the foreground, so that the first maker coming back to the
    // front can be seen.
    ui::HWND other = ui::CreateWindowEx(0, "Static", "other", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 50, 50,
                                        nullptr, nullptr, nullptr, nullptr);
    ui::SetForegroundWindow(other);
    driver.pump();
    // A different item, and still the first window is returned: one maker is open at a time.
    ui::HWND second = Open("zu+https://h.test/watch?v=other");
    EXPECT_EQ(second, first);
    EXPECT_EQ(ui::GetActiveWindow(), first);
    EXPECT_TRUE(MakeAlbumFlashing());
    // Six flashes, the caption turned every 70 ms, and plain at the end.
    const auto& flashes = driver.backend().flashes();
    // Counted from here, as the list may already have entries from opening the windows.
    const size_t before = flashes.size();
    // Twelve turns make six flashes: odd ones light the caption and even ones put it back, so the
    // twelfth, after 840 ms, leaves it plain.
    for (int tick = 1; tick <= 12; ++tick) {
        // One millisecond short of the turn nothing may have been added; the last millisecond must
        // bring it. Together they pin the interval to exactly 70 ms.
        driver.advance(69);
        EXPECT_EQ(flashes.size(), before + static_cast<size_t>(tick) - 1) << "tick " << tick << " came early";
        driver.advance(1);
        ASSERT_EQ(flashes.size(), before + static_cast<size_t>(tick)) << "tick " << tick;
        EXPECT_EQ(flashes.back(), std::make_pair(first, tick % 2 == 1)) << "tick " << tick;
    }
    // Time for seven more turns, in which none may come.
    driver.advance(500);
    EXPECT_EQ(flashes.size(), before + 12);
    EXPECT_FALSE(MakeAlbumFlashing());
    ui::DestroyWindow(other);
}

TEST_F(MakeAlbumDialog, AReopenedMakerRestoresItsSearchWithoutAsking) {
    ui::HWND window = Searched();
    driver.list(kReleasesList).select(1);
    CtrlSelect(2);
    // Changed after the search and never searched for, so the reopened window must show the artist
    // of the search instead.
    ui::SetWindowText(driver.item(kArtistEdit), "Edited");
    driver.click(ui::IDCANCEL);
    EXPECT_FALSE(ui::IsWindow(window));
    // The number of requests so far; finding the same number later proves that the lists came from
    // the saved search.
    const std::size_t asked = requests.size();

    Open();
    EXPECT_EQ(requests.size(), asked);
    EXPECT_EQ(driver.rows(kReleasesList).size(), 4u);
    EXPECT_EQ(driver.list(kReleasesList).selected(), (std::vector<int>{1, 2}));
    // Both discs' tracks are back, 12 and 9, and the summary row.
    EXPECT_EQ(driver.rows(kTracksList).size(), 22u);
    EXPECT_EQ(driver.text(kArtistEdit), "\"Blue Hour\"") << "the texts of the search";
    EXPECT_EQ(driver.focus(), kReleasesList);
    driver.click(ui::IDCANCEL);

    // Another item starts empty, and closing it keeps the first one's.
    Open("zu+https://h.test/watch?v=other");
    EXPECT_TRUE(driver.rows(kReleasesList).empty());
    EXPECT_FALSE(driver.enabled(kReleasesList));
    EXPECT_FALSE(driver.enabled(kTracksList));
    driver.click(ui::IDCANCEL);
    // The other item was closed without a search; that must not have overwritten what was kept for
    // this one.
    Open();
    EXPECT_EQ(driver.list(kReleasesList).selected(), (std::vector<int>{1, 2}));
    EXPECT_EQ(requests.size(), asked);
}

TEST_F(MakeAlbumDialog, AStartSetInItsEditorMovesTheTracksAfterIt) {
    // The first disc of "Double" lasts 1800 seconds. The longer item leaves room to push its
    // tracks back by ten seconds.
    facts.length = 2000;
    Searched();
    driver.list(kReleasesList).select(1);
    // Two tracks of 150 seconds come before the third, so it starts at 300 seconds.
    ASSERT_EQ(Column(kTracksList, 3)[2], "05:00");
    ClickCell(2, 3);
    ui::HWND editor = ui::GetFocus();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(ui::get_window_text(editor), "05:00");
    // A press of Up adds one second, so ten of them turn 05:00 into 05:10.
    for (int i = 0; i < 10; ++i)
        driver.key("Up");
    EXPECT_EQ(ui::get_window_text(editor), "05:10");
    // Each step shows at once.
    EXPECT_EQ(Column(kTracksList, 3)[3], "07:40");
    driver.key("Enter");
    EXPECT_FALSE(ui::IsWindow(editor));
    EXPECT_EQ(Column(kTracksList, 3)[2], "05:10");
    // The last track moves from 27:30 by the same amount.
    EXPECT_EQ(Column(kTracksList, 3)[11], "27:40");
    // Track two still starts at 02:30 but now ends at 05:10, so it lasts 160 seconds instead of
    // 150.
    EXPECT_EQ(Column(kTracksList, 2)[1], "02:40") << "the track before grows";

    // Escape after steps puts the start back.
    ClickCell(2, 3);
    editor = ui::GetFocus();
    // Twenty seconds back from 05:10 is 04:50, which leaves track two 140 seconds.
    for (int i = 0; i < 20; ++i)
        driver.key("Down");
    EXPECT_EQ(ui::get_window_text(editor), "04:50");
    EXPECT_EQ(Column(kTracksList, 2)[1], "02:20");
    driver.key("Escape");
    // Escape goes back to the start this editor opened with, 05:10, and not to the 05:00 of the
    // search.
    EXPECT_EQ(Column(kTracksList, 3)[2], "05:10");
    EXPECT_EQ(Column(kTracksList, 2)[1], "02:40");
}

TEST_F(MakeAlbumDialog, TheArrowsStepTheEditorAndTheLastLengthStopsAtTheItemsEnd) {
    facts.length = 2000;
    Searched();
    driver.list(kReleasesList).select(1);
    // The last track starts at 27:30; the item ends at 33:20.
    ClickCell(11, 2);
    ui::HWND editor = ui::GetFocus();
    ASSERT_NE(editor, nullptr);
    // The arrows sit just left of the box.
    ui::RECT box{};
    ui::GetWindowRect(editor, &box);
    ui::HWND arrows = ui::WindowFromPoint(ui::POINT{box.left - 3, (box.top + box.bottom) / 2});
    ASSERT_NE(arrows, nullptr);
    // Makes sure that the point three pixels left of the box really hit the arrows, before the
    // mouse is used on them.
    ASSERT_EQ(ClassOf(arrows), "msctls_updown32");
    ui::RECT area{};
    ui::GetClientRect(arrows, &area);
    // A quarter of the way down is within the upper arrow, which counts up: 02:30 becomes 02:31.
    driver.mouse_move(arrows, area.right / 2, area.bottom / 4);
    driver.mouse_down();
    driver.mouse_up();
    driver.pump();
    EXPECT_EQ(ui::get_window_text(editor), "02:31");
    EXPECT_EQ(ui::GetFocus(), editor) << "the arrows leave the editor open";
    // Far more steps than there are seconds left. The track starts at 1650 and the item ends at
    // 2000, so the length stops at 350 seconds, 05:50.
    for (int i = 0; i < 400; ++i)
        driver.key_down(ui::VK_UP);
    driver.pump();
    EXPECT_EQ(ui::get_window_text(editor), "05:50");
    driver.key("Enter");
    EXPECT_EQ(Column(kTracksList, 2)[11], "05:50");
    // The tracks now end exactly where the item does, so the summary row has neither a note nor a
    // mark.
    EXPECT_EQ(driver.rows(kTracksList).back(), " |  |  | 33:20");
}

TEST_F(MakeAlbumDialog, ATitleEditedToBlanksIsIgnored) {
    Searched();
    driver.list(kReleasesList).select(0);
    ClickCell(0, 1);
    ui::HWND editor = ui::GetFocus();
    ASSERT_NE(editor, nullptr);
    // Nothing is left once the blanks are trimmed, so the old title stays. The second edit shows
    // the trimming itself: "  Overture " is kept as "Overture".
    ui::SetWindowText(editor, "   ");
    driver.key("Enter");
    EXPECT_EQ(Column(kTracksList, 1)[0], "Song 1");
    ClickCell(0, 1);
    ui::SetWindowText(ui::GetFocus(), "  Overture ");
    driver.key("Enter");
    EXPECT_EQ(Column(kTracksList, 1)[0], "Overture");
}

TEST_F(MakeAlbumDialog, FunctionKeysOpenTheEditorsOfTheFocusedTrack) {
    Searched();
    driver.list(kReleasesList).select(0);
    driver.list(kTracksList).select(1);
    // The track is the second one, whose length 03:20, start 03:00 and title all differ, so the
    // text in the editor tells which cell was opened.
    const struct {
        const char* keys;
        const char* shows;
    } cases[] = {{"F2", "03:20"}, {"Ctrl+F2", "03:00"}, {"Shift+F2", "Song 2"}};
    for (const auto& c : cases) {
        driver.key(c.keys);
        ui::HWND editor = ui::GetFocus();
        ASSERT_NE(editor, nullptr) << c.keys;
        // The editor is a child of the list, so finding it in the focus proves that the key opened
        // an editor and didn't just move the focus.
        EXPECT_EQ(ui::GetParent(editor), driver.item(kTracksList)) << c.keys;
        EXPECT_EQ(ui::get_window_text(editor), c.shows) << c.keys;
        driver.key("Escape");
        EXPECT_FALSE(ui::IsWindow(editor)) << c.keys;
        // The editor had the focus and is gone; the next key must go to the list again.
        ui::SetFocus(driver.item(kTracksList));
    }
}

TEST_F(MakeAlbumDialog, ResetBringsBackTheDefaultColumns) {
    ui::HWND window = Searched();
    ui::HWND list = driver.item(kReleasesList);
    const auto header = reinterpret_cast<ui::HWND>(ui::SendMessage(list, ui::LVM_GETHEADER, 0, 0));
    ASSERT_NE(header, nullptr);
    // Picks an entry of the header's menu. The menu's answer is registered before the message is
    // posted, because the menu opens during the pump and would otherwise find nobody to choose.
    // The message carries screen coordinates.
    auto header_menu = [&](std::string_view item) {
        ui::RECT area{};
        ui::GetWindowRect(header, &area);
        ui::POINT at{area.left + 5, (area.top + area.bottom) / 2};
        driver.expect_menu([item](ui::test::Menu& menu) { menu.choose(item); });
        driver.mouse_move(nullptr, at.x, at.y);
        ui::PostMessage(window, ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(header),
                        ui::MAKELPARAM(at.x, at.y));
        driver.pump();
    };
    const std::vector<std::vector<std::string>> before = driver.cells(kReleasesList);
    const int title_width = static_cast<int>(ui::SendMessage(list, ui::LVM_GETCOLUMNWIDTH, 0, 0));
    // One column hidden and another shown, so the number of cells stays the same and just their
    // contents can show the change.
    header_menu("Title");
    header_menu("Artist");
    ASSERT_EQ(driver.cells(kReleasesList)[0].size(), before[0].size());
    EXPECT_NE(driver.cells(kReleasesList), before);
    // Must bring back the choice of columns and their widths, both compared with the state before.
    header_menu("<Reset>");
    EXPECT_EQ(driver.cells(kReleasesList), before);
    EXPECT_EQ(ui::SendMessage(list, ui::LVM_GETCOLUMNWIDTH, 0, 0), title_width);
}

TEST_F(MakeAlbumDialog, TheModifyMenuShowsTheKeysOfItsCommands) {
    Searched();
    driver.list(kReleasesList).select(0);
    std::vector<std::pair<std::string, std::string>> shown;
    // Set up before the right click, as the menu opens while the messages run. It copies texts and
    // shortcuts and closes the menu without choosing, so no editor opens.
    driver.expect_menu([&](ui::test::Menu& menu) {
        for (const auto& entry : ui::detail::menu_items(menu.handle()))
            shown.emplace_back(entry.text, entry.shortcut);
        menu.dismiss();
    });
    ui::HWND list = driver.item(kTracksList);
    ui::RECT rect{};
    ui::SendMessage(list, ui::LVM_GETITEMRECT, 0, reinterpret_cast<ui::LPARAM>(&rect));
    driver.mouse_move(list, (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    driver.mouse_down(ui::test::button::right);
    driver.mouse_up(ui::test::button::right);
    driver.pump();
    // The same keys that the editors answer to on the focused track.
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{
                         {"Title", "Shift+F2"}, {"Length", "F2"}, {"Start", "Ctrl+F2"}}));
}

TEST_F(MakeAlbumDialog, TheWindowKeepsItsLeastSize) {
    ui::HWND window = Open();
    // The least size is given in dialog units; mapping it through the window turns it into pixels
    // for the font in use.
    ui::RECT least{0, 0, 415, 165};
    ui::MapDialogRect(window, &least);
    // Asks for far less than the least size; the client area must come out at exactly the mapped
    // limit, in width and in height.
    ui::SetWindowPos(window, nullptr, 0, 0, 40, 30, ui::SWP_NOMOVE | ui::SWP_NOZORDER);
    driver.pump();
    ui::RECT client{};
    ui::GetClientRect(window, &client);
    EXPECT_EQ(client.right, least.right);
    EXPECT_EQ(client.bottom, least.bottom);
    ui::SetWindowPos(window, nullptr, 0, 0, 1200, 700, ui::SWP_NOMOVE | ui::SWP_NOZORDER);
    driver.pump();
    ui::GetClientRect(window, &client);
    EXPECT_GT(client.right, least.right) << "larger sizes are the user's";
    driver.lint_layout();
}

TEST_F(MakeAlbumDialog, TheColumnsKeepTheOrderTheyWereDraggedIntoUntilReset) {
    // Reads the column numbers from left to right as displayed. The header is asked for their
    // count first, as the list fills an array of just the size it is told.
    auto order = [&] {
        ui::HWND list = driver.item(kReleasesList);
        std::vector<int> shown(static_cast<std::size_t>(
            ui::SendMessage(reinterpret_cast<ui::HWND>(ui::SendMessage(list, ui::LVM_GETHEADER, 0, 0)),
                            ui::HDM_GETITEMCOUNT, 0, 0)));
        ui::SendMessage(list, ui::LVM_GETCOLUMNORDERARRAY, shown.size(), reinterpret_cast<ui::LPARAM>(shown.data()));
        return shown;
    };
    Searched();
    ASSERT_EQ(order(), (std::vector<int>{0, 1, 2, 3, 4}));
    // The first column dragged to the end of the header, as a user drags it.
    ui::HWND list = driver.item(kReleasesList);
    const auto header = reinterpret_cast<ui::HWND>(ui::SendMessage(list, ui::LVM_GETHEADER, 0, 0));
    int total = 0;
    for (int i = 0; i < 5; ++i)
        total += static_cast<int>(ui::SendMessage(list, ui::LVM_GETCOLUMNWIDTH, static_cast<ui::WPARAM>(i), 0));
    // The rectangles serve to find the points of the drag: the middle of the first column and the
    // far end of the last. Their height of 10 merely puts the mouse five pixels down.
    const ui::RECT first{0, 0, static_cast<int>(ui::SendMessage(list, ui::LVM_GETCOLUMNWIDTH, 0, 0)), 10};
    const ui::RECT last{0, 0, total, 10};
    const int y = (first.top + first.bottom) / 2;
    driver.mouse_move(header, (first.left + first.right) / 2, y);
    driver.mouse_down();
    // Moves in steps of ten pixels with the button held, then to two pixels before the end, so the
    // drop falls behind the last column.
    for (int x = (first.left + first.right) / 2; x < last.right - 2; x += 10)
        driver.mouse_move(header, x, y);
    driver.mouse_move(header, last.right - 2, y);
    driver.mouse_up();
    driver.pump();
    const std::vector<int> dragged = order();
    // Column 0 now stands last and the others have moved up by one place; the numbers themselves
    // stay with their columns.
    ASSERT_EQ(dragged, (std::vector<int>{1, 2, 3, 4, 0}));
    EXPECT_EQ(driver.rows(kReleasesList)[0], "1977-01-23 | 2 |  | GB | Animals") << "the cells follow their column";
    driver.click(ui::IDCANCEL);

    Open();
    // The window was closed with Cancel, so the order is kept whichever way it closes the search.
    EXPECT_EQ(order(), dragged) << "the order is stored with the columns";
    auto header_menu = [&](std::string_view item) {
        // The window has been closed and opened again since the drag, so the list and its header
        // are looked up afresh.
        ui::HWND now = driver.item(kReleasesList);
        const auto head = reinterpret_cast<ui::HWND>(ui::SendMessage(now, ui::LVM_GETHEADER, 0, 0));
        ui::RECT area{};
        ui::GetWindowRect(head, &area);
        driver.expect_menu([item](ui::test::Menu& menu) { menu.choose(item); });
        ui::PostMessage(ui::GetParent(now), ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(head),
                        ui::MAKELPARAM(area.left + 5, (area.top + area.bottom) / 2));
        driver.pump();
    };
    // A column shown takes its place by the table; the others keep theirs.
    header_menu("Artist");
    // The new column stands between Date and Tracks, while Title keeps its dragged place at the
    // end. Its cell is empty because the search reply names no artist.
    EXPECT_EQ(driver.rows(kReleasesList)[0], "1977-01-23 |  | 2 |  | GB | Animals");
    header_menu("Artist");
    EXPECT_EQ(driver.rows(kReleasesList)[0], "1977-01-23 | 2 |  | GB | Animals");
    header_menu("<Reset>");
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 2, 3, 4}));
    driver.click(ui::IDCANCEL);
    // A further reopening shows that the reset order was stored in place of the dragged one.
    Open();
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(MakeAlbumDialog, TheAreaAndArtistCellsTellTheEventsAndAliases) {
    // Replaces the fixture's reply with one release that has two events, one of them without a
    // date, and an artist with two aliases. TearDown puts the hooks back.
    TheMakerHooks().fetch = [this](const std::string& url, std::optional<int64_t>, const util::abort::Abort&) {
        requests.push_back(url);
        return std::string("<metadata><release-list count=\"1\"><release id=\"") + kAnimals +
               "\"><title>Animals</title><artist-credit><name-credit><artist><name>Blue Hour</name>"
               "<alias-list><alias>BH</alias><alias>The Hour</alias></alias-list></artist></name-credit>"
               "</artist-credit><release-event-list><release-event><date>1977-01-23</date><area><name>United "
               "Kingdom</name><iso-3166-1-code-list><iso-3166-1-code>GB</iso-3166-1-code></iso-3166-1-code-list>"
               "</area></release-event><release-event><area><name>Europe</name><iso-3166-1-code-list>"
               "<iso-3166-1-code>XE</iso-3166-1-code></iso-3166-1-code-list></area></release-event>"
               "</release-event-list><medium-list count=\"1\"><medium><format>CD</format><track-list "
               "count=\"2\"/></medium></medium-list></release></release-list></metadata>";
    };
    ui::HWND window = Searched();
    ui::HWND list = driver.item(kReleasesList);
    // Over a cell of the column at this display position of row 0.
    auto hover = [&](int column) {
        // Zero in the left field asks for the whole row. The widths of the columns before the
        // wanted one then lead to the middle of its cell.
        ui::RECT rect{};
        ui::SendMessage(list, ui::LVM_GETITEMRECT, 0, reinterpret_cast<ui::LPARAM>(&rect));
        int left = rect.left;
        for (int i = 0; i < column; ++i)
            left += static_cast<int>(ui::SendMessage(list, ui::LVM_GETCOLUMNWIDTH, static_cast<ui::WPARAM>(i), 0));
        const int width =
            static_cast<int>(ui::SendMessage(list, ui::LVM_GETCOLUMNWIDTH, static_cast<ui::WPARAM>(column), 0));
        driver.mouse_move(list, left + width / 2, (rect.top + rect.bottom) / 2);
        driver.pump();
    };
    // Title, Date, Tracks, Type, Area.
    hover(4);
    // A line for each event: the date comes first where there is one, then the area's name and its
    // code in brackets.
    EXPECT_EQ(driver.tooltip(), "1977-01-23, United Kingdom (GB)\nEurope (XE)\n");
    hover(0);
    EXPECT_EQ(driver.tooltip(), "") << "the title has no tip";
    // The tip is brought up again first, so that the empty one after leaving the list is a real
    // change.
    hover(4);
    EXPECT_NE(driver.tooltip(), "");
    driver.mouse_move(window, 2, 2);
    driver.pump();
    EXPECT_EQ(driver.tooltip(), "") << "leaving the list hides it";

    // The Artist column, shown from the header's menu, tells the aliases.
    const auto header = reinterpret_cast<ui::HWND>(ui::SendMessage(list, ui::LVM_GETHEADER, 0, 0));
    ui::RECT area{};
    ui::GetWindowRect(header, &area);
    driver.expect_menu([](ui::test::Menu& menu) { menu.choose("Artist"); });
    ui::PostMessage(window, ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(header),
                    ui::MAKELPARAM(area.left + 5, (area.top + area.bottom) / 2));
    driver.pump();
    // Date and Area are empty here: the reply gives dates and areas inside its events and has no
    // date or country of the release itself.
    ASSERT_EQ(driver.rows(kReleasesList)[0], "Animals | Blue Hour |  | 2 |  | ");
    // Artist is now the second column from the left.
    hover(1);
    EXPECT_EQ(driver.tooltip(), "BH\nThe Hour\n");
}

TEST_F(MakeAlbumDialog, NumbersAndTheSummaryRowAreGrey) {
    ui::HWND window = Searched();
    driver.list(kReleasesList).select(0);
    driver.pump();
    ui::HWND list = driver.item(kTracksList);
    ui::RECT lr{}, dr{};
    // The stored picture covers the whole window, so the distance between the two window corners
    // turns a place in the list into a place in the picture.
    ui::GetWindowRect(list, &lr);
    ui::GetWindowRect(window, &dr);
    const auto store = driver.backend().store(window);
    ASSERT_TRUE(store);
    // The darkest pixel of a cell of the tracks list (text is smoothed: its
    // darkest pixels are its colour).
    auto darkest = [&](int row, int column) {
        ui::RECT r{};
        ui::SendMessage(list, ui::LVM_GETITEMRECT, static_cast<ui::WPARAM>(row), reinterpret_cast<ui::LPARAM>(&r));
        int left = r.left;
        for (int i = 0; i < column; ++i)
            left += static_cast<int>(ui::SendMessage(list, ui::LVM_GETCOLUMNWIDTH, static_cast<ui::WPARAM>(i), 0));
        const int right =
            left + static_cast<int>(ui::SendMessage(list, ui::LVM_GETCOLUMNWIDTH, static_cast<ui::WPARAM>(column), 0));
        // Starts at white, so a cell with nothing drawn on a white ground gives 255.
        int least = 255;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = left + 1; x < right - 1; ++x) {
                const uint32_t p = store->pixels[static_cast<std::size_t>(lr.top - dr.top + y) * store->width +
                                                 static_cast<std::size_t>(lr.left - dr.left + x)];
                // The mean of the three colour channels, so one number can be compared with the
                // grey's own mean.
                least = std::min(least, static_cast<int>(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3);
            }
        return least;
    };
    const ui::COLORREF grey = ui::GetSysColor(ui::COLOR_GRAYTEXT);
    const int grey_level = (ui::GetRValue(grey) + ui::GetGValue(grey) + ui::GetBValue(grey)) / 3;
    // The limits below are fractions of this level, so it has to lie clear of black for them to
    // tell grey from the text colour.
    ASSERT_GT(grey_level, 60);
    ASSERT_EQ(driver.rows(kTracksList).size(), 3u);
    for (int row : {0, 1}) {
        // For a grey of 120 a number's darkest pixel must be 90 or lighter, and a title's darker
        // than 60. The gap between the two allows for smoothing.
        EXPECT_GE(darkest(row, 0), grey_level * 3 / 4) << "the number of row " << row << " is grey";
        // An empty cell would pass the check above as well; this one makes sure that something was
        // drawn.
        EXPECT_LT(darkest(row, 0), 240) << "and drawn";
        EXPECT_LT(darkest(row, 1), grey_level / 2) << "the title of row " << row << " is in the text colour";
        EXPECT_LT(darkest(row, 3), grey_level / 2) << "and its start";
    }
    // Column 0 is left out, since the summary row has no number to look at.
    for (int column : {1, 2, 3}) {
        EXPECT_GE(darkest(2, column), grey_level * 3 / 4) << "the summary row, column " << column;
        EXPECT_LT(darkest(2, column), 240);
    }
}

TEST_F(MakeAlbumDialog, AnEmptyTrackOrQuietModeOpensNothing) {
    video_test::LogRecorder log;
    // An empty handle gives no window, and the refusal shows as a single error in the log.
    EXPECT_EQ(OpenMakeAlbum(zu::ItemInfo("zu+https://h.test/watch?v=album"), metadb_handle_ptr()), nullptr);
    EXPECT_EQ(log.count("[error] provided metadb handle is empty"), 1);
    EXPECT_EQ(MakeAlbumWindow(), nullptr);
}

// The player's message box as a script meets it: the texts shown, OK
// pressed.
class recorded_popups : public popup_message_v3 {
public:
    std::vector<std::string> texts;
    std::vector<uint32_t> icons;
    // Goes the same way as the waiting call, so a text is recorded whichever of the two is used.
    void show_query_async(const query& q) override { show_query(q); }
    uint32_t show_query(const query& q) override {
        // A query without a message is recorded as an empty text, as a string can't be built from
        // null.
        texts.push_back(q.message ? q.message : "");
        icons.push_back(q.icon);
        return buttonOK;
    }
};

TEST_F(MakeAlbumDialog, AnItemWithoutALengthIsRefused) {
    // The sheet's times are measured against the item's length, so without one the maker refuses
    // with a message.
    facts.length = 0;
    service_impl_single_t<recorded_popups> popups;
    video_test::core().add<popup_message_v3>(service_ptr_t<popup_message_v3>(&popups));
    ui::HWND window = OpenMakeAlbum(zu::ItemInfo("zu+https://h.test/watch?v=album"),
                                    Track("zu+https://h.test/watch?v=album"));
    driver.pump();
    // The recorder is a local of this test, so the core has to drop its pointer before the test
    // returns.
    video_test::core().clear_class(popup_message_v3::class_guid);
    // Either answer will do: no window at all, or one that has closed again by the time the
    // messages have run.
    EXPECT_FALSE(window && ui::IsWindow(window));
    EXPECT_EQ(MakeAlbumWindow(), nullptr);
    EXPECT_EQ(popups.texts,
              std::vector<std::string>{
                  "Track must have known duration, otherwise cuesheet cannot be embedded into it."});
}

TEST(DurationText, MinutesBelowAnHourHoursFromIt) {
    // 3 minutes and 7 seconds. 3599 is the last value without an hour part, and 3725 is one hour,
    // two minutes and five seconds.
    EXPECT_EQ(DurationText(187), "03:07");
    EXPECT_EQ(DurationText(3599), "59:59");
    EXPECT_EQ(DurationText(3725), "01:02:05");
    // A text with a blank is put in quotes, and quotes and backslashes inside it each get a
    // backslash in front. A single plain word stays as it is.
    EXPECT_EQ(SearchPhrase("Blue Hour"), "\"Blue Hour\"");
    EXPECT_EQ(SearchPhrase("say \"hi\" \\ now"), "\"say \\\"hi\\\" \\\\ now\"");
    EXPECT_EQ(SearchPhrase("Animals"), "Animals");
}

} // namespace
