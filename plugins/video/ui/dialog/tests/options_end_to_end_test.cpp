// A whole options page as a user meets it: a restart check box, a number
// box, an enumeration drop-down, a criteria drop-down, a folder choice, the
// 3 x 3 picker and two headers. Picking, typing and clicking make the host
// show "changed, needs restart"; Apply stores what was shown and a reopened
// page shows it again; the page follows the player into dark and back.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/controls/common/up_down.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/wtl/CDialogImpl.h"
#include "platform/ui/wtl/message_map.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/criteria/repo/repo.h"
#include "plugins/video/sdk/ui/window_placement.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ui/options/alignment_ctrl.h"
#include "plugins/video/ui/options/options.h"
#include "sdk/service/component.h"
#include "sdk/testing/counting_page_callback.h"
#include "uilib/tests/support/dark_hooks_fakes.h"

namespace {

using namespace ui;

enum Quality { quality_low = 0, quality_medium = 1, quality_high = 2 };
// The position in the array is the enumeration value: "medium" is index 1, as quality_medium is.
constexpr const char* kQualityNames[] = {"low", "medium", "high"};
enum Folder { folder_temp = 0, folder_custom = 1 };
constexpr const char* kFolderNames[] = {"temp", "custom"};
constexpr const char* kAlignmentNames[] = {"center",   "left",      "top",         "right",       "bottom",
                                           "top_left", "top_right", "bottom_left", "bottom_right"};

// The number goes into the first field, so guid(1) starts with 0x7a1c0201. Each setting here, and
// the filter repository, needs a number of its own to stay distinct.
constexpr GUID guid(uint32_t n) {
    return GUID{0x7a1c0200 + n, 0x1, 0x1, {1, 2, 3, 4, 5, 6, 7, 8}};
}
cfgex::int_t<bool> g_hardware("test.e2e.hardware", guid(1), false, false, true);
// The default comes first, then the lowest and the highest value allowed: 8080, within 1 to 65535.
cfgex::int_t<unsigned> g_port("test.e2e.port", guid(2), 8080u, 1u, 65535u);
cfgex::enum_t<Quality> g_quality("test.e2e.quality", guid(3), quality_low, kQualityNames);
cfgex::string g_filter("test.e2e.filter", guid(4), "Everything");
cfgex::enum_t<Folder> g_folder("test.e2e.folder", guid(5), folder_temp, kFolderNames);
cfgex::string g_folder_path("test.e2e.folder_path", guid(6), "");
cfgex::enum_t<options::Alignment> g_align("test.e2e.align", guid(7), options::center, kAlignmentNames);

// Built at the first call rather than together with the global settings, and then kept for the
// whole run.
cr::repo::cfgex_repo& filters() {
    static cr::repo::cfgex_repo repo(guid(8));
    return repo;
}

// The numbers count up from 62001, so kChoose is 62005. They must match the numbers in the
// language text below, which is where the drop-downs get their words from.
enum Text { kLow = 62001, kMedium, kHigh, kTemp, kChoose };
constexpr const char* kLanguage = "92\tWEXOZU\n94\tqe\n99\tTestese\n93\tDeridod\n"
                                  "62001\tLow\n62002\tMedium\n62003\tHigh\n"
                                  "62004\tTemporary folder\n62005\tChoose folder...\n";

// The numbers rise by one from 1100. The page's options find their controls by them, so the
// template below must use the same ones.
enum : int {
    kHeaderA = 1100,
    kHardware,
    kPort,
    kPortSpin,
    kQuality,
    kHeaderB,
    kFilter,
    kFolder,
    kPicker,
};

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// Positions and sizes are in dialog units. The height of 60 given to the drop-downs includes their
// opened list, not just the closed field.
constexpr DialogItem kItems[] = {
    {kHeaderA, "Button", "Playback", 4, 2, 232, 70, kChild | BS_GROUPBOX, 0},
    {kHardware, "Button", "Hardware decoding", 10, 14, 120, 10, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 0},
    {kPort, "Edit", "", 10, 28, 50, 12, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0},
    {kPortSpin, UPDOWN_CLASS, "", 60, 28, 10, 12, kChild | UDS_ARROWKEYS, 0},
    {kQuality, "ComboBox", "", 10, 44, 100, 60, kChild | WS_TABSTOP | CBS_DROPDOWNLIST, 0},
    {kHeaderB, "Button", "Placement", 4, 76, 232, 80, kChild | BS_GROUPBOX, 0},
    {kFilter, "ComboBox", "", 10, 88, 100, 60, kChild | WS_TABSTOP | CBS_DROPDOWNLIST, 0},
    {kFolder, "ComboBox", "", 10, 104, 100, 60, kChild | WS_TABSTOP | CBS_DROPDOWNLIST, 0},
    {kPicker, "Button", "", 150, 88, 40, 40, kChild | BS_PUSHBUTTON, 0},
};
constexpr int kPageId = 8895;
constexpr DialogTemplate kPageTemplate{.id = kPageId,
                                       .cx = 240,
                                       .cy = 160,
                                       .style = WS_POPUP | WS_CAPTION | DS_SETFONT,
                                       .caption = "Video",
                                       .items = kItems};

using FakeHost = tam_testing::counting_page_callback;

// A page as the plug-in's pages are made: the options in the constructor,
// the dark look, headers and own controls at WM_INITDIALOG, the picker as
// the page's own state.
class VideoPage : public CDialogImpl<VideoPage>, public options::Page {
public:
    // CDialogImpl takes the number of the template to create from this name.
    enum { IDD = kPageId };

    // The base class is initialised before the members, so Page gets its copy of host before the
    // pointer is moved into m_host. The options are added here, when no window exists yet, and
    // refer to their controls by number only.
    VideoPage(service_ptr_t<preferences_page_callback> host, ui_config_manager* config)
        : Page(host, false, config), m_host(std::move(host)) {
        add(std::make_unique<options::OptionNeedsRestart<options::Bool>>(g_hardware, kHardware));
        add_int(g_port, kPort, kPortSpin);
        add(std::make_unique<options::OptionNeedsRestart<options::EnumT<Quality>>>(
            g_quality, kQuality, std::vector<int>{kLow, kMedium, kHigh}));
        // The key "e2efilters" is the one under which SetUpTestSuite adds the filter repository;
        // the two must stay the same.
        add_criteria(g_filter, "e2efilters", kFilter, 32888);
        add(std::make_unique<options::Dir<Folder>>(
            g_folder, g_folder_path, kFolder,
            options::CustomChoiceBase::Choices{{kTemp}, kChoose, folder_custom}));
        // The picker isn't one of the page's options, so the page keeps the shown alignment itself
        // and compares it with the stored one.
        m_align = g_align.get();
    }

    platform::window_handle get_wnd() override { return detail::to_handle(m_hWnd); }
    // Adds the picker's part to the state of the options. With centre stored and top left picked,
    // both flags are set; once that is applied, only kResettable remains, because the value still
    // differs from its default.
    uint32_t get_state() override {
        uint32_t s = Page::get_state();
        if (m_align != g_align.get()) s |= options::kChanged;
        if (m_align != g_align.get_default()) s |= options::kResettable;
        return s;
    }
    void apply() override {
        // After this the shown and the stored alignment are equal, so the picker no longer adds
        // kChanged. The base class then stores the options.
        g_align.set(static_cast<options::Alignment>(m_align));
        Page::apply();
    }

    BEGIN_MSG_MAP(VideoPage)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    CHAIN_MSG_MAP(options::Page)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
        // The template's controls exist by now, so the page can be attached, the headers set up
        // and the picker bound to its button. The picker starts from m_align, which the
        // constructor read from the setting.
        attach_dialog(m_hWnd);
        add_group_header(m_hWnd, kHeaderA);
        add_group_header(m_hWnd, kHeaderB);
        m_picker.Attach(::ui::GetDlgItem(m_hWnd, kPicker));
        m_picker.selected = m_align;
        // Reporting the message as not handled lets it go on to options::Page, further down the
        // message map.
        handled = FALSE;
        return 0;
    }
    LRESULT OnNotify(UINT, WPARAM, LPARAM lparam, BOOL& handled) {
        const auto* header = reinterpret_cast<const NMHDR*>(lparam);
        // Takes only the picker's own notification. Another control, or another code from the
        // picker, is marked as not handled and passes on to options::Page.
        if (header->idFrom != static_cast<UINT_PTR>(kPicker) ||
            header->code != options::AlignmentCtrl::kNotifyCode) {
            handled = FALSE;
            return 0;
        }
        m_align = m_picker.selected;
        // The new value is kept in either case; the host just isn't told while the page is in its
        // silent state.
        if (!silent()) m_host->on_state_changed();
        return 0;
    }

    options::AlignmentCtrl& picker() { return m_picker; }

private:
    service_ptr_t<preferences_page_callback> m_host;
    options::AlignmentCtrl m_picker;
    int m_align = options::center;
};

class OptionsEndToEnd : public ::testing::Test {
protected:
    // Runs once, before the first test. The directory is static, so it outlives this function, and
    // the language file must be there when Reload reads it. The library's name, the language code
    // "qe" and the file name belong together: "tam_deridod" and "qe" give "tam_deridod.qe.lang".
    static void SetUpTestSuite() {
        video_test::core();
        static video_test::TestDir dir;
        module_component_client_get(false).set_library_path((dir / "tam_deridod.so").c_str(), "tam_deridod");
        std::ofstream(dir / "tam_deridod.qe.lang") << kLanguage;
        settings::ui_language.set("qe");
        TheMultiLanguage().Reload();
        filters().set(util::json::Array{util::json::Object{{"name", "Everything"}},
                                        util::json::Object{{"name", "Clips|Short"}}});
        cr::repo::TheMgr()->AddStoredRepo("e2efilters", filters(), {});
    }
    // Takes back the library path and the language and reloads, so that later suites don't run
    // with the test texts.
    static void TearDownTestSuite() {
        module_component_client_get(false).set_library_path("", "");
        settings::ui_language.set("");
        TheMultiLanguage().Reload();
    }
    // The settings are globals and keep what an earlier test applied, so they go back to their
    // defaults here. The template needs registering only once per run.
    void SetUp() override {
        static const bool registered = register_dialog(resource_instance(), &kPageTemplate) != FALSE;
        ASSERT_TRUE(registered);
        for (cfgex::base* setting : std::initializer_list<cfgex::base*>{
                 &g_hardware, &g_port, &g_quality, &g_filter, &g_folder, &g_folder_path, &g_align})
            setting->reset();
    }
    void TearDown() override { close(); }

    // Each call makes a new host, so its count of calls starts again with the page. The page holds
    // service pointers to that host, while the fixture has just a plain pointer; read it only
    // while the page is open.
    void open(HWND owner = nullptr) {
        host = new service_impl_t<FakeHost>();
        page = std::make_unique<VideoPage>(service_ptr_t<preferences_page_callback>(host), &config);
        ASSERT_NE(page->Create(owner), nullptr);
        ShowWindow(page->m_hWnd, SW_SHOW);
        drv.use(page->m_hWnd);
        drv.pump();
    }
    // The window is destroyed and its messages are pumped while the page object still exists,
    // since its handlers run in that object. A second call does no harm, which lets TearDown call
    // it after a test has closed the page itself.
    void close() {
        if (page && page->IsWindow()) page->DestroyWindow();
        drv.pump();
        page.reset();
    }
    // The picker's cell in its own client coordinates.
    POINT cell_centre(int alignment) {
        const RECT c = page->picker().cell(alignment);
        return POINT{(c.left + c.right) / 2, (c.top + c.bottom) / 2};
    }
    // The client area measured from the window's top left corner, not the screen's, so the frame
    // and the caption stay out of the colour counts.
    RECT client_in_window() {
        RECT frame{}, client{};
        GetWindowRect(page->m_hWnd, &frame);
        GetClientRect(page->m_hWnd, &client);
        POINT corner{0, 0};
        MapWindowPoints(page->m_hWnd, nullptr, &corner, 1);
        const int x = corner.x - frame.left, y = corner.y - frame.top;
        return RECT{x, y, x + client.right, y + client.bottom};
    }

    test::Driver drv{1'000'000'000};
    dark_test::switchable_config config;
    FakeHost* host = nullptr;
    std::unique_ptr<VideoPage> page;
};

TEST_F(OptionsEndToEnd, EditsShowAsChangedNeedingARestartAndApplyStoresWhatWasShown) {
    open();
    // Filling the controls on opening isn't an edit: the host hears nothing and the state is 0.
    EXPECT_EQ(host->calls, 0);
    EXPECT_EQ(page->get_state(), 0u);
    EXPECT_EQ(drv.text(kFilter), "Everything");
    EXPECT_EQ(drv.text(kFolder), "Temporary folder");

    // The choice is prepared before the click that opens the list.
    drv.expect_menu([](test::Menu& m) { m.choose("Medium"); });
    drv.click(kQuality);
    drv.pump();
    drv.click(kPort);
    // Selects the old number, so the typed digits replace it. 70000 lies above the setting's limit
    // of 65535.
    drv.key("Ctrl+A");
    drv.chr("70000");
    drv.pump();
    const POINT at = cell_centre(options::top_left);
    // mouse_down and mouse_up take no position, so the pointer has to be over the cell first.
    drv.mouse_move(drv.item(kPicker), at.x, at.y);
    drv.pump();
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();

    EXPECT_GT(host->calls, 0) << "the host was told";
    const uint32_t state = page->get_state();
    // Masked to the two flags under test, as the edits also move values away from their defaults.
    EXPECT_EQ(state & (options::kChanged | options::kNeedsRestart),
              options::kChanged | options::kNeedsRestart)
        << "changed, needs restart";
    EXPECT_EQ(g_quality.get(), quality_low) << "nothing stored before Apply";

    page->apply();
    EXPECT_EQ(g_quality.get(), quality_medium);
    // The typed 70000 was brought down to the highest value allowed.
    EXPECT_EQ(g_port.get(), 65535u);
    EXPECT_EQ(g_align.get(), options::top_left);
    EXPECT_EQ(g_hardware.get(), false);
    EXPECT_EQ(g_filter.get(), "Everything");
    EXPECT_EQ(page->get_state() & options::kChanged, 0u);

    close();
    open();
    EXPECT_EQ(drv.text(kQuality), "Medium");
    EXPECT_EQ(drv.text(kPort), "65535");
    EXPECT_EQ(page->picker().selected, options::top_left);
    // Exactly one flag: the stored values differ from their defaults, but nothing has been edited
    // since the page was reopened.
    EXPECT_EQ(page->get_state(), options::kResettable);
    EXPECT_EQ(host->calls, 0);
}

TEST_F(OptionsEndToEnd, ThePageFollowsThePlayerIntoDarkAndBack) {
    constexpr COLORREF kBack = RGB(32, 32, 32), kText = RGB(192, 192, 192);
    open();
    const RECT client = client_in_window();
    // The dark colour must not occur in the light page at all. Otherwise the count after the
    // switch would prove nothing.
    const int light_back = dark_test::count_colour(drv, page->m_hWnd, client, kBack);
    EXPECT_EQ(light_back, 0);
    config.set(true);
    drv.pump();
    drv.snapshot(page->m_hWnd, "OptionsEndToEnd.Dark");
    // More than half of the client area is enough, because the controls and their texts cover part
    // of the background.
    const int area = (client.right - client.left) * (client.bottom - client.top);
    EXPECT_GT(dark_test::count_colour(drv, page->m_hWnd, client, kBack), area / 2) << "a dark background";
    RECT box{};
    GetWindowRect(drv.item(kHardware), &box);
    RECT frame{};
    GetWindowRect(page->m_hWnd, &frame);
    // GetWindowRect gives screen coordinates, while the count works from the window's corner, so
    // the frame's position is subtracted.
    box = RECT{box.left - frame.left, box.top - frame.top, box.right - frame.left, box.bottom - frame.top};
    EXPECT_GT(dark_test::count_colour(drv, page->m_hWnd, box, kText), 0)
        << "the check box's text in the dark text colour";
    config.set(false);
    drv.pump();
    drv.snapshot(page->m_hWnd, "OptionsEndToEnd.Light");
    EXPECT_EQ(dark_test::count_colour(drv, page->m_hWnd, client, kBack), 0) << "and back to light";
}

// The page as a dialog over an owner at (100,100): where the user left it is
// stored relative to the owner, and after a change to 144 dpi it reopens at
// that place, scaled. (It has a fixed size: the size of a resizable dialog
// scales the same way, as the placement tests show.)
TEST_F(OptionsEndToEnd, TheDialogReopensAtItsStoredPlaceScaledWhenTheDpiChanged) {
    // The owner is a "Static" window made before the page, so the control classes must be
    // registered first.
    register_controls();
    HWND owner = CreateWindowEx(0, "Static", "Owner", WS_POPUP | WS_VISIBLE, 100, 100, 800, 600, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    open(owner);
    RECT client{};
    GetClientRect(page->m_hWnd, &client);
    // The client size, then the offset from the owner, 20 and 30, then the dpi in both directions.
    window_position_t record{client.right, client.bottom, 20, 30, 96, 96};
    ASSERT_TRUE(deridod_sdk::window_placement_apply(record, page->m_hWnd));
    drv.pump();
    // The capture sets the handle it is given to null. It gets a copy, so that the page keeps its
    // own handle for close. Reading back 20 and 30 shows that placing and capturing agree.
    HWND shown = page->m_hWnd;
    deridod_sdk::window_position_capture(shown, record);
    EXPECT_EQ(shown, nullptr) << "the capture forgets the window";
    EXPECT_EQ(record.x, 20);
    EXPECT_EQ(record.y, 30);
    close();

    // 144 dpi is 1.5 times 96, so the stored offset of 20 and 30 becomes 30 and 45. The owner's
    // own position of 100 isn't scaled.
    drv.backend().set_dpi(144);
    open(owner);
    ASSERT_TRUE(deridod_sdk::window_placement_apply(record, page->m_hWnd));
    drv.pump();
    RECT on_screen{};
    window_client_rect_on_screen(page->m_hWnd, on_screen);
    EXPECT_EQ(on_screen.left, 100 + 30);
    EXPECT_EQ(on_screen.top, 100 + 45);
    EXPECT_EQ(drv.text(kPort), "8080") << "the page itself is the same";
    // The page is closed before its owner is destroyed, since that would destroy the page's window
    // as well. The dpi goes back to 96 after the page has gone.
    close();
    drv.backend().set_dpi(96);
    DestroyWindow(owner);
}

} // namespace
