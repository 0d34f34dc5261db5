// An options page as the preferences host and a user meet it: opening tells
// the host nothing, edits report changed, needs restart and resettable
// against the stored and default values, Apply stores and Reset only shows
// the defaults; a number box never stores what the user did not mean, the
// drop-downs open as menus and a custom choice takes a text from its pick.
#include "plugins/video/ui/options/options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/controls/common/up_down.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/wtl/CDialogImpl.h"
#include "platform/ui/wtl/message_map.h"
#include "plugins/video/core/files.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/service/component.h"
#include "sdk/service/service_values.h"
#include "sdk/testing/counting_page_callback.h"
#include "sdk/ui/file_dialog.h"

namespace {

using namespace ui;

// The enumerators count from 0 without gaps, because each is the index of its name in the array
// below: mode_auto is 2 and so "auto". A new value needs its name at the same position.
enum Mode { mode_off = 0, mode_on = 1, mode_auto = 2 };
constexpr const char* kModeNames[] = {"off", "on", "auto"};
enum Where { where_temp = 0, where_profile = 1, where_custom = 2 };
constexpr const char* kWhereNames[] = {"temp", "profile", "custom"};

// The last three arguments are the default, the lowest and the highest value; for a bool the range
// is simply false to true.
cfgex::int_t<bool> g_restart("test.options.restart", {0x7a1c0001, 0x1, 0x1, {1, 2, 3, 4, 5, 6, 7, 8}}, false,
                             false, true);
cfgex::int_t<bool> g_enabler("test.options.enabler", {0x7a1c0002, 0x1, 0x1, {1, 2, 3, 4, 5, 6, 7, 8}}, true,
                             false, true);
// The range 1 to 65535 given here is what the number box clamps to and what its spin control
// reports.
cfgex::int_t<unsigned> g_port("test.options.port", {0x7a1c0003, 0x1, 0x1, {1, 2, 3, 4, 5, 6, 7, 8}}, 8080u,
                              1u, 65535u);
cfgex::enum_t<Mode> g_mode("test.options.mode", {0x7a1c0004, 0x1, 0x1, {1, 2, 3, 4, 5, 6, 7, 8}}, mode_off,
                           kModeNames);
cfgex::string g_name("test.options.name", {0x7a1c0005, 0x1, 0x1, {1, 2, 3, 4, 5, 6, 7, 8}}, "default name");
cfgex::enum_t<Where> g_where("test.options.where", {0x7a1c0006, 0x1, 0x1, {1, 2, 3, 4, 5, 6, 7, 8}},
                             where_temp, kWhereNames);
cfgex::string g_where_text("test.options.where_text", {0x7a1c0007, 0x1, 0x1, {1, 2, 3, 4, 5, 6, 7, 8}}, "");

// The settings are globals, so a value stored by one test would still be there in the next. These
// values repeat the defaults of the definitions above; a changed default has to be changed here
// too, or a fresh page would come up as resettable.
void reset_settings() {
    g_restart.set(false);
    g_enabler.set(true);
    g_port.set(8080u);
    g_mode.set(mode_off);
    g_name.set("default name");
    g_where.set(where_temp);
    g_where_text.set("");
}

// The page's texts, in a language of the test's own.
enum Text { kOff = 61001, kOn, kAuto, kTemp, kProfile, kChoose };
// Each text line is an id, a tab and the text. The ids follow the enum above, which counts on from
// 61001, so kAuto is 61003, "Automatic". A text inserted in the middle shifts the ids after it.
constexpr const char* kLanguage = "92\tWEXOZU\n94\tqt\n99\tTestish\n93\tDeridod\n"
                                  "61001\tOff\n61002\tOn\n61003\tAutomatic\n"
                                  "61004\tTemporary folder\n61005\tProfile folder\n61006\tChoose...\n";

enum : int {
    kRestartBox = 1001,
    kEnablerBox = 1002,
    kPortEdit = 1003,
    kPortSpin = 1004,
    kModeCombo = 1005,
    kNameEdit = 1006,
    kWhereCombo = 1007,
    kGroup = 1008,
};

// The spin control has no auto-buddy style, so the template does not tie it to the edit beside it;
// the page learns of the pair when both ids go to add_int.
constexpr DialogItem kItems[] = {
    {kGroup, "Button", "Connection", 2, 2, 200, 150, WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 0},
    {kRestartBox, "Button", "Restart", 7, 14, 100, 10, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
     0},
    {kEnablerBox, "Button", "Named", 7, 28, 100, 10, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0},
    {kPortEdit, "Edit", "", 7, 42, 60, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL,
     0},
    {kPortSpin, UPDOWN_CLASS, "", 67, 42, 10, 12, WS_CHILD | WS_VISIBLE | UDS_ARROWKEYS, 0},
    {kModeCombo, "ComboBox", "", 7, 58, 100, 60, WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 0},
    {kNameEdit, "Edit", "", 7, 74, 100, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL,
     0},
    {kWhereCombo, "ComboBox", "", 7, 90, 100, 60, WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 0},
};
constexpr int kPageId = 8890;
constexpr DialogTemplate kPageTemplate{.id = kPageId,
                                       .cx = 210,
                                       .cy = 160,
                                       .style = WS_POPUP | WS_CAPTION | DS_SETFONT,
                                       .caption = "Page",
                                       .items = kItems};

using FakeHost = tam_testing::counting_page_callback;

// Binds one option of each kind to a control of the template. The base class owns the options; the
// pointers kept here are only for the tests and last as long as the page.
class TestPage : public CDialogImpl<TestPage>, public options::Page {
public:
    enum { IDD = kPageId };

    // No window exists yet, so the options are only tied to control ids here; their values reach
    // the controls when the dialog is initialised.
    TestPage(service_ptr_t<preferences_page_callback> host, bool redraw_after_init = false)
        : Page(std::move(host), redraw_after_init) {
        restart = &add(std::make_unique<options::OptionNeedsRestart<options::Bool>>(g_restart, kRestartBox));
        enabler = &add_bool(g_enabler, kEnablerBox);
        port = &add_int(g_port, kPortEdit, kPortSpin);
        mode = &add(
            std::make_unique<options::EnumT<Mode>>(g_mode, kModeCombo, std::vector<int>{kOff, kOn, kAuto}));
        name = &add(std::make_unique<options::String>(g_name, kNameEdit));
        where = &add(std::make_unique<options::CustomStringEnumT<Where>>(
            g_where, g_where_text, kWhereCombo,
            options::CustomChoiceBase::Choices{{kTemp, kProfile}, kChoose, where_custom}));
        // Makes the name box follow the enabler's check mark, both when it is clicked and when it
        // is first loaded.
        options::EnableWhenChecked(*enabler, kNameEdit);
        // Subscribed before the window is created, so the value published by the first load is
        // recorded as well: a page opened on mode_auto starts with that one entry.
        mode->subscribe([this](const Mode& m) { modes.push_back(m); });
    }

    platform::window_handle get_wnd() override { return detail::to_handle(m_hWnd); }

    // The page's own handler comes first and the base map is chained after it. Messages not
    // handled here, such as the controls' notifications, get to the options only through that
    // chain.
    BEGIN_MSG_MAP(TestPage)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    CHAIN_MSG_MAP(options::Page)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
        attach_dialog(m_hWnd);
        add_group_header(m_hWnd, kGroup);
        // Leaves the message unhandled, so the map goes on to the chained base class, which must
        // see WM_INITDIALOG too.
        handled = FALSE;
        return 0;
    }

    // Set in the constructor, and dangling once the page is freed, since the options go with it.
    options::OptionNeedsRestart<options::Bool>* restart = nullptr;
    options::Bool* enabler = nullptr;
    options::Int* port = nullptr;
    options::EnumT<Mode>* mode = nullptr;
    options::String* name = nullptr;
    options::CustomStringEnumT<Where>* where = nullptr;
    std::vector<Mode> modes;
};

// The drop-downs' guard against reopening is one tick for all of them: each
// test's clock starts well after the last one's.
uint64_t next_start() {
    // The static outlives the fixtures, of which each test gets a new one. The first test starts
    // at 2,000,000, the second at 3,000,000, so a test that advances its clock by less than a
    // million stays behind the start of the next.
    static uint64_t start = 1'000'000;
    return start += 1'000'000;
}

class OptionsPage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        video_test::core();
        // Static, so the directory is still there after this function returns, while the tests use
        // the language file in it.
        static video_test::TestDir dir;
        module_component_client_get(false).set_library_path((dir / "tam_deridod.so").c_str(), "tam_deridod");
        // The stream is a temporary: it is closed at the end of this statement, so the text is on
        // disk before Reload reads it. The file name joins the library name set above and the
        // language chosen below.
        std::ofstream(dir / "tam_deridod.qt.lang") << kLanguage;
        settings::ui_language.set("qt");
        TheMultiLanguage().Reload();
    }
    // Puts the library path and the language back before reloading, so test suites that run later
    // in this process do not get the test's texts.
    static void TearDownTestSuite() {
        module_component_client_get(false).set_library_path("", "");
        settings::ui_language.set("");
        TheMultiLanguage().Reload();
    }
    void SetUp() override {
        // The template is registered once per process, by the first test that gets here. The
        // result is kept, so a failure stops every later test of the fixture as well.
        static const bool registered = register_dialog(resource_instance(), &kPageTemplate) != FALSE;
        ASSERT_TRUE(registered);
        reset_settings();
        // Makes sure the test's language is really loaded; otherwise each comparison of a shown
        // text would fail with a less clear message.
        ASSERT_EQ(options::LoadText(kAuto), "Automatic");
    }
    void TearDown() override { close(); }

    // Settings that a test wants to see loaded must be stored before this call. The host is kept
    // as a plain pointer: the page's reference keeps it alive, so a test that reads it after
    // freeing the page needs a reference of its own.
    void open(bool redraw_after_init = false) {
        host = new service_impl_t<FakeHost>();
        page = std::make_unique<TestPage>(service_ptr_t<preferences_page_callback>(host), redraw_after_init);
        ASSERT_NE(page->Create(nullptr), nullptr);
        ShowWindow(page->m_hWnd, SW_SHOW);
        // The driver finds controls by id inside this window, so it has to be told of each newly
        // opened page.
        drv.use(page->m_hWnd);
        drv.pump();
    }
    // May be called with no page, twice, or after the test destroyed the window itself, so tests
    // can close early and TearDown can still call it. The window goes first and its messages are
    // pumped while the page object still exists.
    void close() {
        if (page && page->IsWindow()) page->DestroyWindow();
        drv.pump();
        page.reset();
    }
    // Goes through focus and keystrokes like a user: Ctrl+A selects the old text, so the typed
    // characters replace it instead of being added to it.
    void type_into(int id, const std::string& text) {
        drv.click(id);
        drv.key("Ctrl+A");
        drv.chr(text);
        drv.pump();
    }
    // Opens the drop-down, returns what its menu listed and picks the named entry, or dismisses
    // the menu when no choice is given.
    std::vector<test::menu_item_state> menu_of(int combo, std::string_view choice = {}) {
        std::vector<test::menu_item_state> items;
        // Has to be set up before the click, because the menu is answered while the click is still
        // being handled. The items are copied out here, as the menu is gone afterwards.
        drv.expect_menu([&](test::Menu& m) {
            items = m.items();
            if (choice.empty())
                m.dismiss();
            else
                m.choose(choice);
        });
        drv.click(combo);
        drv.pump();
        // Lets the guard against reopening run out, so the next click on a drop-down in the same
        // test opens its menu again.
        drv.advance(options::CComboBoxMenuDropDown::kReopenGuardMs);
        return items;
    }
    // The rows held by the combo box itself, which can differ from the menu's items: the custom
    // choice holds one row while its menu offers several.
    std::vector<std::string> entries(int combo) { return drv.rows(combo); }

    // Declared before the page, so it is destroyed after it; members go in reverse order.
    test::Driver drv{next_start()};
    FakeHost* host = nullptr;
    std::unique_ptr<TestPage> page;
};

TEST_F(OptionsPage, OpeningLoadsTheStoredValuesAndTellsTheHostNothing) {
    g_restart.set(true);
    g_port.set(70u);
    g_mode.set(mode_auto);
    g_name.set("mine");
    open();
    EXPECT_EQ(host->calls, 0) << "the loads into the controls are no user edits";
    EXPECT_TRUE(drv.checked(kRestartBox));
    EXPECT_EQ(drv.text(kPortEdit), "70");
    EXPECT_EQ(drv.text(kModeCombo), "Automatic");
    EXPECT_EQ(entries(kModeCombo), (std::vector<std::string>{"Off", "On", "Automatic"}));
    EXPECT_EQ(drv.text(kNameEdit), "mine");
    EXPECT_EQ(drv.text(kWhereCombo), "Temporary folder");
    EXPECT_EQ(page->get_state(), options::kResettable) << "stored values other than the defaults";
    EXPECT_EQ(page->modes, (std::vector<Mode>{mode_auto})) << "the loaded value is published once";
    // Both start at 0, which is neither end of the port's range, so the values below can only come
    // from the control.
    int low = 0, high = 0;
    SendMessage(drv.item(kPortSpin), UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low),
                reinterpret_cast<LPARAM>(&high));
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 65535);
}

TEST_F(OptionsPage, ARestartBoxChangedFromTheStoredValueAsksForARestart) {
    g_restart.set(true); // stored differently from the default
    open();
    EXPECT_EQ(page->get_state(), options::kResettable) << "differing only from the default";
    // The click clears the box. It now shows false, which is the default but not the stored true:
    // changed and in need of a restart, yet no longer resettable. The second click shows true
    // again and brings the first state back.
    drv.click(kRestartBox);
    EXPECT_EQ(host->calls, 1);
    EXPECT_EQ(page->get_state(), options::kChanged | options::kNeedsRestart);
    drv.click(kRestartBox);
    EXPECT_EQ(page->get_state(), options::kResettable);
}

// Whatever is typed, the number box applies a value of its range: text that
// is no number the default, a number past the range its end, however long.
TEST_F(OptionsPage, TheNumberBoxAppliesOnlyValuesOfItsRange) {
    // The less obvious rows: 4294967297 is 2^32 + 1 and would wrap to 1 in 32 bits, but must clamp
    // to 65535. "0" is a number below the range and gives 1, while "-5" and "12a" do not count as
    // numbers and give the default.
    struct Case {
        const char* typed;
        unsigned applied;
    } const cases[] = {
        {"443", 443u},     {"abc", 8080u},         {"", 8080u},
        {"70000", 65535u}, {"4294967297", 65535u}, {"0", 1u},
        {"12a", 8080u},    {"-5", 8080u},          {"99999999999999999999999999", 65535u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The round before stored its own result, 443 after the first one, so each round sets the
        // port back before it opens a new page.
        g_port.set(8080u);
        open();
        SetDlgItemText(page->m_hWnd, kPortEdit, c.typed);
        drv.pump();
        page->apply();
        EXPECT_EQ(g_port.get(), c.applied);
        close();
    }
}

TEST_F(OptionsPage, AMegabyteOfDigitsReadsAsTheMaximum) {
    // A million nines overflow every built-in integer type, so the result shows that the value is
    // held at the maximum and not wrapped. The zeros below show that the length of the text alone
    // does not decide: the 7 at their end still counts.
    EXPECT_EQ(options::Int::parse(std::string(1 << 20, '9'), 1, 65535), std::optional<unsigned>(65535u));
    EXPECT_EQ(options::Int::parse(std::string(1 << 20, '0') + "7", 1, 65535), std::optional<unsigned>(7u))
        << "leading zeros are no magnitude";
    open();
    SetDlgItemText(page->m_hWnd, kPortEdit, std::string(1 << 20, '7').c_str());
    drv.pump();
    page->apply();
    EXPECT_EQ(g_port.get(), 65535u);
}

TEST_F(OptionsPage, TypingIntoTheNumberBoxReportsAChangeToTheHost) {
    open();
    type_into(kPortEdit, "70000");
    EXPECT_GT(host->calls, 0);
    // The box holds neither the stored nor the default value, both 8080. After Apply the stored
    // value is 65535, the same as the box, so only the difference from the default remains.
    EXPECT_EQ(page->get_state(), options::kChanged | options::kResettable);
    page->apply();
    EXPECT_EQ(g_port.get(), 65535u);
    EXPECT_EQ(page->get_state(), options::kResettable);
}

TEST_F(OptionsPage, ResetShowsTheDefaultsAndStoresNothingUntilApply) {
    g_port.set(70u);
    g_mode.set(mode_on);
    g_name.set("mine");
    g_where.set(where_custom);
    g_where_text.set("/tmp/x");
    open();
    page->reset();
    EXPECT_GT(host->calls, 0);
    EXPECT_EQ(drv.text(kPortEdit), "8080");
    EXPECT_EQ(drv.text(kModeCombo), "Off");
    EXPECT_EQ(drv.text(kNameEdit), "default name");
    EXPECT_EQ(drv.text(kWhereCombo), "Temporary folder");
    EXPECT_EQ(g_port.get(), 70u) << "nothing stored yet";
    EXPECT_EQ(g_mode.get(), mode_on);
    EXPECT_EQ(g_where_text.get(), "/tmp/x");
    // The controls show the defaults, so there is nothing left to reset, but they differ from the
    // stored values, port 70 among them. Apply removes that difference too and the state falls to
    // 0.
    EXPECT_EQ(page->get_state(), options::kChanged);
    page->apply();
    EXPECT_EQ(g_port.get(), 8080u);
    EXPECT_EQ(g_mode.get(), mode_off);
    EXPECT_EQ(g_name.get(), "default name");
    EXPECT_EQ(g_where.get(), where_temp);
    EXPECT_EQ(g_where_text.get(), "");
    EXPECT_EQ(page->get_state(), 0u);
}

TEST_F(OptionsPage, ApplyingAnUnchangedPageFiresNoSignal) {
    int signals = 0;
    // Declared after the counter, so the connections are cut before the counter they refer to goes
    // away.
    std::vector<boost::signals2::scoped_connection> seen;
    // The settings have different types; their common base carries the signal, so one loop can
    // watch them all.
    for (cfgex::base* setting : std::initializer_list<cfgex::base*>{&g_restart, &g_enabler, &g_port, &g_mode,
                                                                    &g_name, &g_where, &g_where_text})
        seen.emplace_back(setting->changed.connect([&] { ++signals; }));
    open();
    page->apply();
    EXPECT_EQ(signals, 0);
    type_into(kNameEdit, "other");
    page->apply();
    // Only the edited name fires. Applying the six untouched settings along with it must stay
    // silent.
    EXPECT_EQ(signals, 1);
    EXPECT_EQ(g_name.get(), "other");
}

TEST_F(OptionsPage, TheEnumDropDownIsAMenuOfItsValues) {
    open();
    const auto items = menu_of(kModeCombo, "On");
    // In these states the second field marks a separator and the fourth the current value, here
    // "Off", because the list is taken before the pick.
    EXPECT_EQ(items, (std::vector<test::menu_item_state>{{"Off", false, false, true, false},
                                                         {"On", false, false, false, false},
                                                         {"Automatic", false, false, false, false}}));
    EXPECT_EQ(drv.text(kModeCombo), "On");
    // One entry from the load and one from the pick: the menu publishes the new value once, and
    // before Apply.
    EXPECT_EQ(page->modes, (std::vector<Mode>{mode_off, mode_on}));
    EXPECT_EQ(host->calls, 1);
    EXPECT_EQ(page->get_state(), options::kChanged | options::kResettable);
    page->apply();
    EXPECT_EQ(g_mode.get(), mode_on);
}

TEST_F(OptionsPage, AnEnumWithoutSelectionReadsAsTheFirstValue) {
    g_mode.set(mode_auto);
    open();
    // Clears the selection, so the control has no index to give. The read must then return the
    // first value and not the stored mode_auto.
    SendMessage(drv.item(kModeCombo), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    EXPECT_EQ(page->mode->read(page->m_hWnd), mode_off);
}

TEST_F(OptionsPage, UncheckingTheEnablerDisablesItsControl) {
    open();
    EXPECT_TRUE(drv.enabled(kNameEdit));
    drv.click(kEnablerBox);
    EXPECT_FALSE(drv.enabled(kNameEdit));
    drv.click(kEnablerBox);
    EXPECT_TRUE(drv.enabled(kNameEdit));
    // The second half opens a new page on a stored false, so the name box has to be disabled by
    // the load alone, without a click.
    close();
    g_enabler.set(false);
    open();
    EXPECT_FALSE(drv.enabled(kNameEdit)) << "from the first value the box shows";
}

TEST_F(OptionsPage, TheCustomChoiceMenuListsTheValuesTheTextAndTheAction) {
    g_where.set(where_custom);
    g_where_text.set("/srv/cache");
    open();
    EXPECT_EQ(drv.text(kWhereCombo), "/srv/cache");
    std::vector<test::menu_item_state> items;
    std::vector<UINT> ids;
    // Not done through menu_of, because the command ids are read from the menu's handle, which is
    // there only while the menu is open.
    drv.expect_menu([&](test::Menu& m) {
        items = m.items();
        for (const auto& item : detail::menu_items(m.handle()))
            ids.push_back(item.id);
        m.dismiss();
    });
    drv.click(kWhereCombo);
    EXPECT_EQ(items, (std::vector<test::menu_item_state>{{"Temporary folder", false, false, false, false},
                                                         {"Profile folder", false, false, false, false},
                                                         {"", true, false, false, false},
                                                         {"/srv/cache", false, false, true, false},
                                                         {"Choose...", false, false, false, false}}));
    // The temporary folder is value 0 and gets id 1, the custom text is value 2 and gets 3, and
    // the action follows the three values with 4. Starting at 1 leaves 0 to the separator.
    EXPECT_EQ(ids, (std::vector<UINT>{1, 2, 0, 3, 4})) << "value + 1, custom + 1, values + 1";
}

TEST_F(OptionsPage, APickOfAnEmptyTextFallsBackToTheFirstValueAndHidesTheCustomEntry) {
    g_where.set(where_custom);
    g_where_text.set("/srv/cache");
    open();
    std::vector<std::string> asked;
    // The callback gets the current text and has two ways to give none: no value is a cancel,
    // while an empty string, as here, is an answer that drops the custom text.
    page->where->set_callback([&](const std::string& current) -> std::optional<std::string> {
        asked.push_back(current);
        return std::string();
    });
    menu_of(kWhereCombo, "Choose...");
    EXPECT_EQ(asked, (std::vector<std::string>{"/srv/cache"}));
    // The pending value is the one the page shows; nothing has been applied, so the stored setting
    // is still the custom one.
    EXPECT_EQ(page->where->pending_value(), where_temp);
    EXPECT_EQ(drv.text(kWhereCombo), "Temporary folder");
    const auto items = menu_of(kWhereCombo);
    // Two values, the separator and the action, which is therefore at index 3. With a custom text
    // there would be five items.
    ASSERT_EQ(items.size(), 4u) << "no custom entry";
    EXPECT_EQ(items[3].text, "Choose...");
}

TEST_F(OptionsPage, ACancelledPickChangesNothingAndAGivenTextBecomesTheCustomValue) {
    open();
    // Captured by reference and empty at first, so the same callback cancels the first pick and
    // gives a path on the second.
    std::optional<std::string> answer;
    page->where->set_callback([&](const std::string&) { return answer; });
    menu_of(kWhereCombo, "Choose...");
    EXPECT_EQ(page->where->pending_value(), where_temp);
    EXPECT_EQ(page->get_state(), 0u);
    answer = "/media/x";
    menu_of(kWhereCombo, "Choose...");
    EXPECT_EQ(page->where->pending_value(), where_custom);
    EXPECT_EQ(drv.text(kWhereCombo), "/media/x");
    // The combo box keeps only the text it shows; the alternatives exist just in the menu.
    EXPECT_EQ(entries(kWhereCombo), (std::vector<std::string>{"/media/x"})) << "always exactly one entry";
    EXPECT_EQ(page->get_state(), options::kChanged | options::kResettable);
    page->apply();
    EXPECT_EQ(g_where.get(), where_custom);
    EXPECT_EQ(g_where_text.get(), "/media/x");
    menu_of(kWhereCombo, "Profile folder");
    EXPECT_EQ(drv.text(kWhereCombo), "Profile folder");
}

TEST_F(OptionsPage, TheHeaderFontIsAThirdHigher) {
    // A third more than -11 is -14.67, cut towards zero to -14; -15 gives exactly -20. The heights
    // are negative because a LOGFONT states character height that way.
    EXPECT_EQ(options::Page::header_height(-11), -14);
    EXPECT_EQ(options::Page::header_height(-15), -20);
    open();
    LOGFONT box{}, dialog{};
    // Compares the fonts the two windows really use: the header takes the dialog's weight and
    // differs in height.
    GetObject(reinterpret_cast<HFONT>(SendMessage(drv.item(kGroup), WM_GETFONT, 0, 0)), sizeof box, &box);
    GetObject(reinterpret_cast<HFONT>(SendMessage(page->m_hWnd, WM_GETFONT, 0, 0)), sizeof dialog, &dialog);
    EXPECT_EQ(box.lfHeight, options::Page::header_height(dialog.lfHeight));
    EXPECT_EQ(box.lfWeight, dialog.lfWeight);
}

TEST_F(OptionsPage, RedrawAfterInitHidesAndShowsThePageOnceAfterATenthOfASecond) {
    open(true);
    std::vector<bool> shown;
    // Installed after the page is open and visible, so its first showing is not recorded. A
    // subclass procedure is a plain function pointer and cannot capture, so the vector is passed
    // as its reference data.
    SetWindowSubclass(
        page->m_hWnd,
        [](HWND h, UINT m, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR data) -> LRESULT {
            if (m == WM_WINDOWPOSCHANGED) {
                const UINT flags = reinterpret_cast<const WINDOWPOS*>(l)->flags;
                auto* seen = reinterpret_cast<std::vector<bool>*>(data);
                if (flags & SWP_HIDEWINDOW) seen->push_back(false);
                if (flags & SWP_SHOWWINDOW) seen->push_back(true);
            }
            return DefSubclassProc(h, m, w, l);
        },
        1, reinterpret_cast<DWORD_PTR>(&shown));
    // One millisecond short of the delay nothing may happen yet; the next one completes the 100
    // and brings the hide and then the show.
    drv.advance(99);
    EXPECT_TRUE(shown.empty());
    drv.advance(1);
    EXPECT_EQ(shown, (std::vector<bool>{false, true}));
    drv.advance(500);
    EXPECT_EQ(shown.size(), 2u) << "once";
    EXPECT_TRUE(IsWindowVisible(page->m_hWnd));
}

TEST_F(OptionsPage, ClosingThePageTellsTheHostNothing) {
    open();
    drv.click(kRestartBox);
    const int before = host->calls;
    page->DestroyWindow();
    drv.pump();
    // From here on the page reports nothing to the host, although its edit was not applied.
    // TearDown finds the window already gone and only frees the page.
    EXPECT_TRUE(page->silent());
    EXPECT_EQ(host->calls, before);
}

// The tabbed dialog may free a page before its window goes: the controls
// then work on as plain controls.
TEST_F(OptionsPage, APageFreedBeforeItsWindowLeavesPlainControls) {
    open();
    // The page's reference goes with the page, and the call count is read after that, so the test
    // holds one of its own.
    const service_ptr_t<preferences_page_callback> keep(host);
    // Copied out first, because the handle cannot be read from the page once it is freed.
    HWND window = page->m_hWnd;
    page.reset();
    drv.click(kRestartBox);
    // No menu is expected here: without its option, the combo box opens its ordinary list.
    drv.click(kModeCombo);
    SetDlgItemText(window, kPortEdit, "12");
    drv.pump();
    EXPECT_EQ(host->calls, 0);
    // The fixture has no page left to close, so the window has to be destroyed here.
    DestroyWindow(window);
    drv.pump();
}

TEST_F(OptionsPage, TheHostFindsOnlyThePageInterface) {
    open();
    service_ptr out;
    EXPECT_TRUE(page->service_query(out, preferences_page_instance::class_guid));
    EXPECT_FALSE(page->service_query(out, tlyn::dark_mode_hooks::class_guid));
    // The fixed 1 shows that the counts do not own the page. The fixture's unique_ptr does, so a
    // release by the host does not delete it and the page can still be called afterwards.
    EXPECT_EQ(page->release(), 1);
    EXPECT_EQ(page->add_ref(), 1);
}

// The player's folder and file pickers as a script answers them.
class ScriptedPickers : public tlyn::fileDialogProvider {
public:
    struct Shown {
        std::string kind, directory, types;
    };
    // One entry per dialog that was run, in order, cancelled ones included.
    std::vector<Shown> shown;
    // What the next dialogs return; left empty, they are cancelled.
    std::optional<std::string> answer;

    // Collects what the caller sets for one dialog. It refers back to the provider and so must not
    // outlive it.
    class Setup : public tlyn::fileDialogSetup {
    public:
        Setup(ScriptedPickers& owner, const char* kind) : m_owner(owner) { m_shown.kind = kind; }
        void setTitle(const char*) override {}
        void setMultiSelect(int) override {}
        void setFileTypes(const char* types) override { m_shown.types = types; }
        void setDefaultType(int) override {}
        void setDefaultExtension(const char*) override {}
        void setDirectory(const char* folder) override { m_shown.directory = folder; }
        void setFileName(const char*) override {}
        void setParent(platform::window_handle) override {}
        void reserved() override {}
        // Only the modal call is scripted; starting a dialog that answers through a notification
        // fails the test.
        void run(const tlyn::fileDialogNotify::ptr&) override { ADD_FAILURE() << "the pickers run modal"; }
        bool query() override { return false; }
        tlyn::array::ptr runSync() override {
            // Recorded when the dialog runs, not when it is set up, so the entry holds the
            // settings as they finally stood.
            m_owner.shown.push_back(m_shown);
            // A cancel is a null array; an answer is an array with the one path as a string.
            if (!m_owner.answer) return {};
            return tlyn::makeArrayFixed(std::vector<service_ptr>{tlyn::makeString(m_owner.answer->c_str())});
        }

    private:
        ScriptedPickers& m_owner;
        Shown m_shown;
    };

    service_ptr setupOpen() override { return new service_impl_t<Setup>(*this, "open"); }
    service_ptr setupSave() override { return {}; }
    service_ptr setupFolder() override { return new service_impl_t<Setup>(*this, "folder"); }
    service_ptr setupAddLocation() override { return {}; }
    service_ptr setupSavePlaylist() override { return {}; }
    // The provider is a member of the fixture and not allocated on its own, so the counts are
    // fixed and no released reference can delete it.
    int add_ref() noexcept override { return 1; }
    int release() noexcept override { return 1; }
    bool service_query(service_ptr& out, const GUID& guid) override {
        if (guid != tlyn::fileDialogProvider::class_guid) return false;
        out = static_cast<service_base*>(this);
        return true;
    }
};

class Pickers : public ::testing::Test {
protected:
    // Clears the class first, so the scripted pickers are the only provider the code under test
    // can find.
    void SetUp() override {
        video_test::core().clear_class(tlyn::fileDialogProvider::class_guid);
        video_test::core().add<tlyn::fileDialogProvider>(service_ptr_t<tlyn::fileDialogProvider>(&pickers));
    }
    // Takes the provider out again before the fixture and its pickers member are destroyed, so the
    // core keeps no pointer to it.
    void TearDown() override { video_test::core().clear_class(tlyn::fileDialogProvider::class_guid); }
    ScriptedPickers pickers;
};

TEST_F(Pickers, TheFilePickerStartsInTheFolderOfAnAbsolutePath) {
    // An absolute path is cut after its last slash, so "/top" starts in "/" and a path that ends
    // in a slash stays whole. A relative or empty one is passed on unchanged.
    struct Case {
        const char* path;
        const char* start;
    } const cases[] = {
        {"/srv/media/list.txt", "/srv/media/"},     {"/top", "/"}, {"/srv/media/", "/srv/media/"},
        {"relative/list.txt", "relative/list.txt"}, {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(options::FileStartFolder(c.path), c.start);
    }
}

TEST_F(Pickers, AFileIsPickedWithItsOneFilterAndAFolderFromTheStoredPath) {
    pickers.answer = "/srv/media/other.txt";
    EXPECT_EQ(options::PickFile(nullptr, "/srv/media/list.txt", "", "*.*"),
              std::optional<std::string>("/srv/media/other.txt"));
    pickers.answer = "/srv/cache";
    EXPECT_EQ(options::PickFolder(nullptr, "/srv/old"), std::optional<std::string>("/srv/cache"));
    pickers.answer.reset();
    EXPECT_EQ(options::PickFolder(nullptr, "/srv/old"), std::nullopt) << "a cancel";
    // The cancelled folder dialog is recorded too, which makes three. The first has only the
    // folder of its file as the start, while a folder picker starts in the stored folder itself.
    ASSERT_EQ(pickers.shown.size(), 3u);
    EXPECT_EQ(pickers.shown[0].kind, "open");
    EXPECT_EQ(pickers.shown[0].directory, "/srv/media/");
    // The description is empty and the pattern is "*.*"; the bar joins them into one filter.
    EXPECT_EQ(pickers.shown[0].types, "|*.*") << "the default filter takes every name";
    EXPECT_EQ(pickers.shown[1].kind, "folder");
    EXPECT_EQ(pickers.shown[1].directory, "/srv/old");
}

TEST_F(Pickers, APickInTheProfileFolderIsStoredWithItsPathVariable) {
    // The real profile directory depends on the environment, so the test expands it itself and
    // builds both the answer and the expected start folder from it.
    const std::string profile = util::ExpandPathVariables("%profile_dir%");
    pickers.answer = profile + "/cache";
    // The variable is handled both ways: "%profile_dir%/old" is expanded for the dialog, and the
    // absolute answer below the profile comes back with the variable in place of that part.
    EXPECT_EQ(options::PickFolder(nullptr, "%profile_dir%/old"),
              std::optional<std::string>("%profile_dir%/cache"));
    ASSERT_EQ(pickers.shown.size(), 1u);
    EXPECT_EQ(pickers.shown[0].directory, profile + "/old") << "started in the expanded path";
}

} // namespace
