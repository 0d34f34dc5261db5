// The result list as a user meets it: the columns chosen from the header's
// menu and kept in the settings file, the cells' texts, copying a column,
// the "...get more" row and the row state a list keeps between showings.
#include "plugins/video/tasks/ui/task_list_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/views/header.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/core/files.h"
#include "plugins/video/feeds/messages/list_state.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

using ui::HWND;

SaTaskContextPtr record(const std::string& title, std::map<sa::Property, std::string> more = {}) {
    auto r = std::make_shared<SaTaskContext>("https://www.deridod.test/watch?v=" + title);
    r->properties = std::move(more);
    r->properties[sa::Property::title] = title;
    return r;
}

SaTaskContextPtr placeholder() {
    return std::make_shared<SaTaskContext>("search://deridod?query=x&pos=3");
}

class TestListView : public TaskListView {
public:
    std::string path;

protected:
    std::string SettingsPath() const override { return path; }
};

class ResultList : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        ui::register_controls();
        settings = util::GetProfileSubfolder() + "/" + tlv::kColumnsFile;
        std::filesystem::remove(settings);
        host = ui::CreateWindowEx(0, "Static", "", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 700, 300, nullptr, nullptr,
                                  nullptr, nullptr);
    }
    void TearDown() override {
        if (ui::IsWindow(host)) ui::DestroyWindow(host);
    }

    HWND make(FeedListView& view) { return view.Create(host, ui::RECT{0, 0, 700, 300}, 100); }
    HWND header(HWND list) { return reinterpret_cast<HWND>(ui::SendMessage(list, ui::LVM_GETHEADER, 0, 0)); }
    std::vector<std::string> titles(HWND list) {
        std::vector<std::string> out;
        const auto n = ui::SendMessage(header(list), ui::HDM_GETITEMCOUNT, 0, 0);
        std::vector<int> order(static_cast<std::size_t>(n));
        ui::SendMessage(list, ui::LVM_GETCOLUMNORDERARRAY, order.size(), reinterpret_cast<ui::LPARAM>(order.data()));
        for (int index : order) {
            char text[128] = {};
            ui::HDITEM item;
            item.mask = ui::HDI_TEXT;
            item.pszText = text;
            item.cchTextMax = sizeof text;
            ui::SendMessage(header(list), ui::HDM_GETITEM, static_cast<ui::WPARAM>(index),
                            reinterpret_cast<ui::LPARAM>(&item));
            out.emplace_back(text);
        }
        return out;
    }
    int width(HWND list, int position) {
        return static_cast<int>(ui::SendMessage(list, ui::LVM_GETCOLUMNWIDTH, static_cast<ui::WPARAM>(position), 0));
    }
    void store(const std::vector<messages::LcsColumn>& columns, int dpi) {
        ASSERT_TRUE(messages::SaveColumnsFile(settings, columns, dpi));
    }
    list_column_select::Settings stored() {
        list_column_select::Settings s;
        s.ParseFromString(video_test::read_file(settings));
        return s;
    }
    std::string clipboard() {
        if (!ui::OpenClipboard(nullptr)) return "<held>";
        const auto text = ui::get_clipboard_text();
        ui::CloseClipboard();
        return text.value_or("<none>");
    }
    void select(HWND list, std::initializer_list<int> rows) {
        for (int row : rows) {
            ui::LVITEM item;
            item.state = item.stateMask = ui::LVIS_SELECTED;
            ui::SendMessage(list, ui::LVM_SETITEMSTATE, static_cast<ui::WPARAM>(row), reinterpret_cast<ui::LPARAM>(&item));
        }
    }

    ui::test::Driver drv;
    std::string settings;
    HWND host = nullptr;
};

TEST_F(ResultList, WithoutSettingsTheFourDefaultColumnsShowInOrder) {
    FeedListView view;
    HWND list = make(view);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(titles(list), (std::vector<std::string>{"#", "Title", "Upload Date", "Duration"}));
    // Widths in dialog units become pixels of the list's font.
    EXPECT_GT(width(list, 1), width(list, 2));
    EXPECT_GT(width(list, 2), 0);
    const auto ex = static_cast<ui::DWORD>(ui::SendMessage(list, ui::LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
    EXPECT_EQ(ex & (ui::LVS_EX_INFOTIP | ui::LVS_EX_HEADERDRAGDROP | ui::LVS_EX_FULLROWSELECT),
              ui::LVS_EX_INFOTIP | ui::LVS_EX_HEADERDRAGDROP | ui::LVS_EX_FULLROWSELECT);
    EXPECT_EQ(static_cast<ui::DWORD>(ui::GetWindowLongPtr(list, ui::GWL_STYLE)) & 0xFFFF,
              CListColumnSelect::kStyle & 0xFFFF);
}

TEST_F(ResultList, StoredWidthsAreScaledFromTheirDpiAndUnknownIdsSkipped) {
    // Title 300 px at 96 dpi, Upload Date -50 dialog units, Duration 0, an id no table knows.
    store({{9, 752, 0, true, 300, -1}, {2, 753, 0, true, -50, -1}, {0, 754, 1, true, 0, -1},
           {77, 0, 0, true, 999, -1}, {3, 757, 0, true, 120, -1}},
          96);
    drv.backend().set_dpi(144);
    FeedListView view;
    HWND list = make(view);
    EXPECT_EQ(titles(list), (std::vector<std::string>{"#", "Title", "Upload Date", "Duration", "Channel Title"}));
    EXPECT_EQ(width(list, 1), 450);
    EXPECT_EQ(width(list, 4), 180);
    const TlvColumn* date = nullptr;
    const TlvColumn* duration = nullptr;
    for (const TlvColumn& c : view.Columns()) {
        if (c.id == 2) date = &c;
        if (c.id == 0) duration = &c;
    }
    ASSERT_TRUE(date && duration);
    EXPECT_EQ(date->width, -50) << "dialog units are kept as stored";
    EXPECT_EQ(duration->width, -30) << "0 keeps the default";
    ui::DestroyWindow(list);
    // Saved at the DPI of now, with the pixels shown.
    const auto s = stored();
    EXPECT_EQ(s.dpi(), 144);
    ASSERT_EQ(s.columns_size(), 14);
    EXPECT_EQ(s.columns(1).id(), 9);
    EXPECT_EQ(s.columns(1).width(), 450);
    drv.backend().set_dpi(96);
}

TEST_F(ResultList, TheSettingsFileRoundTripsAndHidingAndShowingRestoresOrderAndWidth) {
    {
        FeedListView view;
        HWND list = make(view);
        // Title dragged to the front and made 222 px wide.
        int order[] = {1, 0, 2, 3};
        ui::SendMessage(list, ui::LVM_SETCOLUMNORDERARRAY, 4, reinterpret_cast<ui::LPARAM>(order));
        ui::SendMessage(list, ui::LVM_SETCOLUMNWIDTH, 1, 222);
        view.SetColumnVisible(4, true); // Channel Title
        ui::DestroyWindow(list);
    }
    FeedListView again;
    HWND list = make(again);
    EXPECT_EQ(titles(list), (std::vector<std::string>{"Title", "#", "Upload Date", "Duration", "Channel Title"}));
    EXPECT_EQ(width(list, 1), 222);
    // Hidden and shown again: back in front, as wide as it was.
    again.SetColumnVisible(1, false);
    EXPECT_EQ(titles(list), (std::vector<std::string>{"#", "Upload Date", "Duration", "Channel Title"}));
    again.SetColumnVisible(1, true);
    EXPECT_EQ(titles(list), (std::vector<std::string>{"Title", "#", "Upload Date", "Duration", "Channel Title"}));
    EXPECT_EQ(width(list, 1), 222);
    // Reset forgets it all, and the next save stores the defaults.
    again.Reset();
    EXPECT_EQ(titles(list), (std::vector<std::string>{"#", "Title", "Upload Date", "Duration"}));
    ui::DestroyWindow(list);
    const auto s = stored();
    ASSERT_EQ(s.columns_size(), 14);
    EXPECT_FALSE(s.columns(4).visible());
    EXPECT_EQ(s.columns(1).order(), 1);
}

TEST_F(ResultList, TheHeaderMenuListsTheColumnsWithChecksThenAllAndReset) {
    FeedListView view;
    HWND list = make(view);
    std::vector<ui::test::menu_item_state> items;
    drv.expect_menu([&](ui::test::Menu& menu) {
        items = menu.items();
        menu.choose("Rating");
    });
    drv.mouse_move(header(list), 10, 5);
    drv.mouse_down(ui::test::button::right);
    drv.mouse_up(ui::test::button::right);
    drv.pump();
    const char* names[] = {"#",          "Title",         "Upload Date", "Duration",     "Channel Title",
                           "Item Count", "View Count",    "Like Count",  "Dislike Count", "Rating",
                           "Rating Ratio", "URL",         "Channel URL", "Thumbnail URL"};
    ASSERT_EQ(items.size(), 17u);
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(items[static_cast<std::size_t>(i)].text, names[i]);
        EXPECT_EQ(items[static_cast<std::size_t>(i)].checked, i < 4) << names[i];
    }
    EXPECT_TRUE(items[14].separator);
    EXPECT_EQ(items[15].text, "<All>");
    EXPECT_EQ(items[16].text, "<Reset>");
    EXPECT_EQ(titles(list).back(), "Rating");
    view.RunColumnCommand(CListColumnSelect::kAllCommand);
    EXPECT_EQ(titles(list).size(), 14u);
    view.RunColumnCommand(CListColumnSelect::kResetCommand);
    EXPECT_EQ(titles(list).size(), 4u);
    view.RunColumnCommand(99); // nothing
    EXPECT_EQ(titles(list).size(), 4u);
}

TEST(ResultCells, RatingsDurationsAndNumbers) {
    struct Case {
        const char* likes;
        const char* dislikes;
        const char* rating;
        const char* ratio;
    } cases[] = {
        {"200", "0", "5.00", "-"},  {"200", "8", "4.81", "25.0"}, {"5", "20", "1.00", "0.25"},
        {"", "", "", "-"},          {"0", "50", "", "-"},         {"101", "1", "4.95", "101"},
        {"5000", "1", "5.00", "999"}, {"x", "3", "", "-"},        {"30", "12", "3.57", "2.50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.likes) + "/" + c.dislikes);
        std::map<sa::Property, std::string> p;
        if (*c.likes) p[sa::Property::like_count] = c.likes;
        if (*c.dislikes) p[sa::Property::dislike_count] = c.dislikes;
        const auto r = record("t", p);
        EXPECT_EQ(tlv::CellText(*r, 0, 6), c.rating);
        EXPECT_EQ(tlv::CellText(*r, 0, 7), c.ratio);
    }
    const auto r = record("Song", {{sa::Property::upload_date, "2024-01-02"}, {sa::Property::view_count, "77"}});
    struct Length {
        double seconds;
        const char* text;
    } lengths[] = {{3725.4, "01:02:05"}, {59.5, "01:00"}, {0, ""}, {0.4, "00:00"}};
    for (const Length& l : lengths) {
        r->length = l.seconds;
        EXPECT_EQ(tlv::CellText(*r, 0, 0), l.text) << l.seconds;
    }
    EXPECT_EQ(tlv::CellText(*r, 4, 10), "5");
    EXPECT_EQ(tlv::CellText(*r, 0, 9), "Song");
    EXPECT_EQ(tlv::CellText(*r, 0, 2), "2024-01-02");
    EXPECT_EQ(tlv::CellText(*r, 0, 8), "77");
    EXPECT_EQ(tlv::CellText(*r, 0, 1), "https://www.deridod.test/watch?v=Song");
    EXPECT_EQ(tlv::CellText(*r, 0, 3), "");
}

TEST_F(ResultList, RowsFollowTheListAndCopyTakesTheSelectedRowsOfAColumn) {
    FeedListView view;
    HWND list = make(view);
    auto model = TaskList::Create();
    model->Add({record("one"), record("two"), record("three"), placeholder()});
    view.SetModel(model);
    drv.use(host);
    EXPECT_EQ(drv.cells(100).size(), 4u);
    EXPECT_EQ(drv.cells(100)[1], (std::vector<std::string>{"2", "two", "", ""}));
    EXPECT_EQ(drv.cells(100)[3][1], "...get more");
    EXPECT_EQ(drv.cells(100)[3][0], "") << "a placeholder fills only its title";
    // Copy items per copyable column, from 33601 + id.
    ui::HMENU menu = ui::CreatePopupMenu();
    view.AppendCopyItems(menu);
    EXPECT_EQ(ui::GetMenuItemCount(menu), 13);
    ui::MENUITEMINFO first;
    first.fMask = ui::MIIM_ID;
    ASSERT_TRUE(ui::GetMenuItemInfo(menu, 0, ui::TRUE, &first));
    EXPECT_EQ(first.wID, static_cast<ui::UINT>(tlv::kCopyFirst + 9));
    ui::DestroyMenu(menu);
    select(list, {0, 1, 2});
    EXPECT_TRUE(view.HandleCopyCommand(tlv::kCopyFirst + 9));
    EXPECT_EQ(clipboard(), "one\r\ntwo\r\nthree");
    // A hidden column is copied all the same.
    EXPECT_TRUE(view.HandleCopyCommand(tlv::kCopyFirst + 1));
    EXPECT_EQ(clipboard(), "https://www.deridod.test/watch?v=one\r\nhttps://www.deridod.test/watch?v=two\r\n"
                           "https://www.deridod.test/watch?v=three");
    // Only the placeholder: its title copies, any other column nothing.
    ui::LVITEM none;
    none.stateMask = ui::LVIS_SELECTED;
    ui::SendMessage(list, ui::LVM_SETITEMSTATE, static_cast<ui::WPARAM>(-1), reinterpret_cast<ui::LPARAM>(&none));
    select(list, {3});
    EXPECT_TRUE(view.HandleCopyCommand(tlv::kCopyFirst + 9));
    EXPECT_EQ(clipboard(), "...get more");
    EXPECT_TRUE(view.HandleCopyCommand(tlv::kCopyFirst + 2));
    EXPECT_EQ(clipboard(), "...get more") << "nothing new goes on the clipboard";
    EXPECT_TRUE(view.HandleCopyCommand(tlv::kCopyFirst + 10)) << "# is not copyable, but the command is taken";
    EXPECT_FALSE(view.HandleCopyCommand(tlv::kCopyFirst + 14));
    EXPECT_FALSE(view.HandleCopyCommand(tlv::kCopyFirst - 1));
    // Added and removed records; "#" renumbers only on a refill.
    auto four = record("four");
    model->Add({four});
    EXPECT_EQ(drv.cells(100).back()[1], "four");
    model->Remove({model->Tasks()[0]});
    EXPECT_EQ(drv.cells(100).size(), 4u);
    EXPECT_EQ(drv.cells(100)[0][0], "2");
}

TEST_F(ResultList, AStoredSelectionOutsideTheRowsSelectsNothing) {
    FeedListView view;
    HWND list = make(view);
    auto model = TaskList::Create();
    model->Add({record("a"), record("b"), record("c")});
    lvctrl::State state;
    state.add_selected(5);
    state.set_focused(5);
    model->SetViewState(state);
    view.SetModel(model);
    EXPECT_EQ(ui::SendMessage(list, ui::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(-1), ui::LVNI_SELECTED), -1);
    // A state that fits is restored, and the old model keeps the rows' state.
    select(list, {1});
    auto other = TaskList::Create();
    other->Add({record("x")});
    view.SetModel(other);
    lvctrl::State kept;
    ASSERT_TRUE(model->GetViewState(kept));
    ASSERT_EQ(kept.selected_size(), 1);
    EXPECT_EQ(kept.selected(0), 1);
    view.SetModel(model);
    EXPECT_EQ(ui::SendMessage(list, ui::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(-1), ui::LVNI_SELECTED), 1);
    // The list shown before no longer reaches the view.
    other->Add({record("late")});
    EXPECT_EQ(ui::SendMessage(list, ui::LVM_GETITEMCOUNT, 0, 0), 3);
}

TEST_F(ResultList, DamagedOrHugeSettingsEndInDefaults) {
    std::mt19937 random(7);
    std::string noise(4096, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    {
        std::ofstream(settings, std::ios::binary) << noise;
    }
    {
        FeedListView view;
        EXPECT_EQ(titles(make(view)), (std::vector<std::string>{"#", "Title", "Upload Date", "Duration"}));
    }
    std::vector<messages::LcsColumn> many;
    for (int i = 0; i < 1000; ++i)
        many.push_back({i % 20, 0, 0, i % 3 == 0, 50 + i, i % 7});
    store(many, 96);
    FeedListView view;
    HWND list = make(view);
    EXPECT_LE(titles(list).size(), 14u);
    EXPECT_FALSE(titles(list).empty());
}

} // namespace
