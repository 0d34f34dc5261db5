// The Preferences dialog met as a user meets it, under the driver: test
// pages registered in a test registry, a configuration store on a temporary
// folder, and a recording program in place of restarts and saves. Also the
// ui_control service and the status-text routing.
#include <gtest/gtest.h>

#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/accessibility.h"
#include "player/shell/ui/middle_button_scroll.h"
#include "sdk/ui/ui_selection.h"
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/zcl/format.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/common/tab_control.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/shared/crash_info.h"
#include "platform/ui/theme/theme.h"
#include "platform/ui/testing/driver.h"
#include "player/core/config/config_store.h"
#include "player/core/services/main_loop.h"
#include "player/shell/menus/flows/sort_by_dialog.h"
#include "player/shell/preferences/album_art_config.h"
#include "player/shell/preferences/display_page.h"
#include "player/core/ui/advanced_page.h"
#include "player/shell/preferences/preferences_dialog.h"
#include "player/shell/res/dialogs.h"
#include "uilib/dark_mode.h"
#include "uilib/tests/support/dark_hooks_fakes.h"
#include "player/shell/tests/support/test_edit_context.h"
#include "player/shell/ui/prefer_now_playing.h"
#include "player/shell/ui/status_text_routing.h"
#include "player/shell/ui/ui_config_fallback.h"
#include "player/shell/ui/ui_control.h"
#include "player/shell/ui/ui_module_start.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/net/web_address_opener.h"
#include "sdk/preferences_page.h"
#include "sdk/service/console.h"
#include "sdk/testing/captured_console.h"
#include "sdk/testing/test_core_api.h"
#include "sdk/threads/message_loop.h"
#include "sdk/titleformat/titleformat.h"
#include "sdk/ui/file_dialog.h"

using namespace tlyn_shell;
using namespace preferences_state;
using ui::test::Driver;

namespace {

// Makes GUIDs that differ only in their first field, so guid_of(10) is written
// 0000000A-4321-8765-0807-060504030201. Equal numbers give equal GUIDs, which is how tests name a
// parent or a page they never register.
constexpr GUID guid_of(uint32_t n) {
    return GUID{n, 0x4321, 0x8765, {8, 7, 6, 5, 4, 3, 2, 1}};
}

// The test pages' template: one edit whose text is the page's setting.
constexpr int test_page_dialog = 9100;
constexpr int test_page_edit = 9101;
constexpr ui::DialogItem test_page_items[] = {
    {test_page_edit, "Edit", "", 8, 8, 200, 14, ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP},
};
// A top-level window for the status-text tests, which need something that can become the active
// window. It reuses the page's single edit.
constexpr ui::DialogTemplate test_window_template{
    .id = 9102,
    .cx = 200,
    .cy = 100,
    .style = ui::WS_POPUP | ui::WS_CAPTION | ui::DS_SETFONT,
    .caption = "Tool window",
    .font = "MS Shell Dlg",
    .point_size = 8,
    .items = test_page_items,
};
// A child template without WS_VISIBLE, so the page doesn't appear until its host shows it.
// WS_EX_CONTROLPARENT lets keyboard navigation in the dialog reach the edit inside the page.
constexpr ui::DialogTemplate test_page_template{
    .id = test_page_dialog,
    .cx = 332,
    .cy = 288,
    .style = ui::WS_CHILD | ui::DS_CONTROL | ui::DS_SETFONT,
    .ex_style = ui::WS_EX_CONTROLPARENT,
    .caption = "",
    .font = "MS Shell Dlg",
    .point_size = 8,
    .items = test_page_items,
};

// The state of one test page, kept outside the page and its instance so that a test can change it
// while the page is live and read it after the dialog is gone. The log pointer leads to the
// program's log, so page and program events form one sequence.
struct page_record {
    std::vector<std::string>* log;
    // The text that counts as saved. A page is changed for as long as its edit differs from this.
    std::string stored;
    // When not empty, apply throws this text before storing anything, so the page remains changed.
    std::string failure;
    // Read afresh by get_state. Setting it notifies nobody, so a test must also cause a state
    // notification, by typing for example, before an open dialog takes notice.
    uint32_t extra_state = 0;
    std::string help;
    int instances = 0;
    // Runs at the very start of apply, before the failure check and before the new text is stored.
    std::function<void()> on_apply;
};

// A live test page: changed while the edit's text differs from what was
// stored; extra_state adds flags.
class test_instance : public preferences_page_instance {
public:
    test_instance(ui::HWND window, page_record& record, service_ptr_t<preferences_page_callback> callback)
        : m_window(window), m_record(record), m_callback(std::move(callback)) {
        // The text is set before the window gets its instance pointer. An EN_CHANGE raised here
        // finds no instance in test_page_proc, so filling the edit isn't reported as a user's
        // change.
        ui::SetDlgItemText(window, test_page_edit, record.stored.c_str());
        ui::SetWindowLongPtr(window, ui::DWLP_USER, reinterpret_cast<ui::LPARAM>(this));
    }
    // Computed from the live edit on each call, with no flag kept: typing back to the stored text
    // clears the changed state. The page offers a reset at all times.
    uint32_t get_state() override {
        uint32_t state = m_record.extra_state | resettable;
        if (ui::get_dlg_item_text(m_window, test_page_edit) != m_record.stored) state |= changed;
        return state;
    }
    platform::window_handle get_wnd() override { return ui::detail::to_handle(m_window); }
    // The order matters to the tests: the hook runs, then a failure may throw, and only then is
    // the text stored and logged. A failed apply therefore leaves no "applied" entry.
    void apply() override {
        if (m_record.on_apply) m_record.on_apply();
        if (!m_record.failure.empty()) throw std::runtime_error(m_record.failure);
        m_record.stored = ui::get_dlg_item_text(m_window, test_page_edit);
        m_record.log->push_back("applied " + m_record.stored);
    }
    // Touches only the edit. The stored text stays until apply, so a page reset from another text
    // becomes changed.
    void reset() override { ui::SetDlgItemText(m_window, test_page_edit, "default"); }
    // Tells the dialog to ask for the state again; the dialog learns of typing through this call.
    void edited() { m_callback->on_state_changed(); }

private:
    ui::HWND m_window;
    page_record& m_record;
    service_ptr_t<preferences_page_callback> m_callback;
};

// Forwards edits to the instance found in DWLP_USER. The null check is needed because the window
// exists before test_instance attaches itself to it.
ui::INT_PTR test_page_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM) {
    if (msg == ui::WM_INITDIALOG) return ui::TRUE;
    if (msg == ui::WM_COMMAND && ui::HIWORD(wparam) == ui::EN_CHANGE) {
        if (auto* page = reinterpret_cast<test_instance*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER)))
            page->edited();
        return ui::TRUE;
    }
    return ui::FALSE;
}

// Only its address is used: it gives the test templates a module handle of their own.
int g_tag;
// Registers both templates on the first call and returns the same handle each time. The static
// initializer keeps repeated calls from registering them again.
ui::HINSTANCE test_module() {
    static const bool registered = [] {
        ui::register_dialog(reinterpret_cast<ui::HINSTANCE>(&g_tag), &test_page_template);
        ui::register_dialog(reinterpret_cast<ui::HINSTANCE>(&g_tag), &test_window_template);
        return true;
    }();
    (void)registered;
    return reinterpret_cast<ui::HINSTANCE>(&g_tag);
}

// The registered page service. It holds a reference to its record, so the record must outlive it,
// and hands the same record to the instance it creates.
class test_page : public preferences_page_v4 {
public:
    test_page(std::string name, GUID guid, GUID parent, page_record& record)
        : m_name(std::move(name)), m_guid(guid), m_parent(parent), m_record(record) {}
    // Gives no window: this page's window is made by instantiate.
    platform::window_handle create(platform::window_handle) override { return {}; }
    const char* get_name() override { return m_name.c_str(); }
    GUID get_guid() override { return m_guid; }
    GUID get_parent_guid() override { return m_parent; }
    bool reset_query() override { return true; }
    void reset() override {}
    // An empty help text means that the page has no help, and the output string is then left as it
    // was.
    bool get_help_url(zcl::string_base& out) override {
        if (m_record.help.empty()) return false;
        out.set_bounded(m_record.help.c_str());
        return true;
    }
    double get_sort_priority() override { return 0; }
    // Creates the child window first and then wraps it in an instance, which stores itself in the
    // window. The callback moves into the instance and is kept for as long as that lives.
    service_ptr_t<preferences_page_instance>
    instantiate(platform::window_handle parent, service_ptr_t<preferences_page_callback> callback) override {
        // Counted so that tests can tell a page that was kept from one that was built again.
        ++m_record.instances;
        ui::HWND window = ui::CreateDialogParam(test_module(), test_page_dialog, ui::detail::to_hwnd(parent),
                                                &test_page_proc, 0);
        return new service_impl_t<test_instance>(window, m_record, std::move(callback));
    }
    bool is_hidden() override { return false; }

private:
    std::string m_name;
    GUID m_guid, m_parent;
    page_record& m_record;
};

// Stands in for the program and writes each request into one log. The tests compare the entire
// log, so they check the order of calls and that nothing extra was asked for.
class recording_program final : public preferences_program {
public:
    bool confirm_restart(ui::HWND) override {
        log.push_back("restart question");
        return restart_answer;
    }
    void acquire_transaction() override { log.push_back("begin"); }
    void release_transaction() override { log.push_back("commit"); }
    bool is_exiting() override { return false; }
    void restart_playback() override { log.push_back("restart playback"); }
    void save_configuration() override { log.push_back("save"); }
    void refresh_library() override { log.push_back("refresh library"); }

    // The reply to the restart question; set it to false to act as a user who declines.
    bool restart_answer = true;
    std::vector<std::string> log;
};

// Gives each test its own service registry, configuration folder and recording program, and routes
// the creation of the dialog through the driver. Pages must be added before the dialog is opened,
// since the tree is filled from the registry.
class PreferencesDialog : public ::testing::Test {
protected:
    PreferencesDialog() {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/tam_preferences_XXXXXX";
        folder = ::mkdtemp(pattern);
        config_store_impl::options opts;
        opts.folder = folder;
        // Runs posted work at once on the calling thread, so a test needn't pump anything before
        // it reads the store back.
        opts.poster = [](std::function<void()> fn) { fn(); };
        store = new service_impl_t<config_store_impl>(opts);
        core.add<tlyn::configStore>(service_ptr_t<tlyn::configStore>(store.get_ptr()));
        core.add<console_sink>(service_ptr_t<console_sink>(&console));
        // The global registry pointer is remembered and put back by the destructor, so that code
        // run after this test doesn't reach a destroyed registry.
        m_saved = g_core_api;
        g_core_api = &core;
        services_available = true;
        set_preferences_program(&program);
        // Creating the dialog through the driver lets the tests address its controls by id. The
        // lambda captures the fixture, so the destructor has to remove it.
        set_preferences_dialog_creator([this](ui::HINSTANCE module, int id, ui::HWND owner, ui::DLGPROC proc,
                                              ui::LPARAM param) {
            return drv.window({.dialog = id, .module = module, .owner = owner, .proc = proc, .param = param});
        });
    }
    // An open dialog is destroyed and its messages pumped while the program, the store and the
    // registry are still in place, because closing uses them. Only then are the global hooks taken
    // back.
    ~PreferencesDialog() override {
        if (ui::HWND open = preferences_dialog_window()) ui::DestroyWindow(open);
        drv.pump();
        set_preferences_dialog_creator(nullptr);
        set_preferences_program(nullptr);
        g_core_api = m_saved;
        // The error code form keeps a failed removal from throwing out of a destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // The returned reference stays valid when more pages are added: the vector holds pointers, so
    // growing it moves those and not the records.
    page_record& add_page(const std::string& name, GUID guid, GUID parent = preferences_root_guid) {
        records.push_back(std::make_unique<page_record>());
        records.back()->log = &program.log;
        pages.push_back(
            std::make_unique<service_impl_single_t<test_page>>(name, guid, parent, *records.back()));
        core.add<preferences_page>(service_ptr_t<preferences_page>(pages.back().get()));
        return *records.back();
    }
    // Adds a tree node that groups pages but has no page of its own. Pages go beneath it by naming
    // its GUID as their parent.
    void add_branch(const std::string& name, GUID guid, GUID parent = preferences_root_guid) {
        branches.push_back(
            std::make_unique<service_impl_single_t<preferences_branch_impl>>(guid, parent, name.c_str()));
        core.add<preferences_branch>(service_ptr_t<preferences_branch>(branches.back().get()));
    }
    // Gives an empty string when nothing has been stored yet.
    std::string stored_last_page() {
        tlyn::string::ptr text = store->getConfigString(preferences_last_page_key, nullptr);
        return text.is_valid() ? text->c_str() : "";
    }

    // The services outlive the registry that hands them out.
    std::vector<std::unique_ptr<page_record>> records;
    std::vector<std::unique_ptr<service_impl_single_t<test_page>>> pages;
    std::vector<std::unique_ptr<service_impl_single_t<preferences_branch_impl>>> branches;
    service_impl_single_t<tam_testing::captured_console> console;
    recording_program program;
    Driver drv;
    std::string folder;
    service_ptr_t<config_store_impl> store;
    // Declared after the services and therefore destroyed before them. Moved above them, it would
    // still hold pointers to pages that were already gone.
    tam_testing::test_core_api core;

private:
    core_api_interface* m_saved;
};

namespace r = tlyn_shell::res;

// An empty GUID asks for the remembered page. The remembered text here can't be read as a GUID, so
// Display opens although another page exists, and closing with OK replaces the bad text with a
// proper GUID.
TEST_F(PreferencesDialog, ATextThatIsNoGuidOpensTheDisplayPageWhichIsRememberedOnClose) {
    store->setConfigString(preferences_last_page_key, "xyz");
    add_page("Display", display_preferences_page);
    add_page("Other", guid_of(1));
    preferences_dialog_open(GUID{});
    ASSERT_TRUE(preferences_dialog_window());
    EXPECT_EQ(drv.tree(r::preferences_tree).selected(), "Display");
    EXPECT_EQ(preferences_dialog_shown_page(), display_preferences_page);
    EXPECT_EQ(drv.title(), "Preferences: Display");
    EXPECT_FALSE(drv.enabled(r::preferences_apply));
    drv.lint_layout();
    drv.click(ui::IDOK);
    EXPECT_FALSE(preferences_dialog_window());
    EXPECT_EQ(stored_last_page(), zcl::guid_to_text(display_preferences_page).c_str());
}

// Follows an edit from "old" to "old!" while the user goes to another page and back. Both pages
// use the same edit id, and the driver reads the one on the page that is shown.
TEST_F(PreferencesDialog, ARevisitedPageKeepsItsEditAndApplyAppliesItFromAnotherPage) {
    auto& first = add_page("First", guid_of(1));
    first.stored = "old";
    auto& second = add_page("Second", guid_of(2));
    preferences_dialog_open(guid_of(1));
    drv.type(test_page_edit, "!");
    drv.pump();
    EXPECT_TRUE(drv.enabled(r::preferences_apply));
    drv.tree(r::preferences_tree).select("Second");
    EXPECT_EQ(drv.text(test_page_edit), "");
    drv.tree(r::preferences_tree).select("First");
    EXPECT_EQ(drv.text(test_page_edit), "old!");
    EXPECT_EQ(first.instances, 1);
    drv.tree(r::preferences_tree).select("Second");
    drv.click(r::preferences_apply);
    // Second has no entry because its text was never changed: Apply reaches the changed pages,
    // shown or not, and passes over the rest.
    EXPECT_EQ(program.log, (std::vector<std::string>{"begin", "applied old!", "save", "commit"}));
    EXPECT_FALSE(drv.enabled(r::preferences_apply));
    EXPECT_EQ(second.instances, 1);
}

// One page throws on apply and the other doesn't. The dialog must survive OK, show the exception's
// text after its own prefix and keep Apply enabled, since Broken still holds unsaved text.
TEST_F(PreferencesDialog, AnApplyThatThrowsShowsTheTipKeepsApplyAndTheDialogAndAppliesTheRest) {
    auto& broken = add_page("Broken", guid_of(1));
    broken.failure = "disk full";
    add_page("Fine", guid_of(2));
    preferences_dialog_open(guid_of(1));
    drv.type(test_page_edit, "x");
    drv.tree(r::preferences_tree).select("Fine");
    drv.type(test_page_edit, "y");
    drv.click(ui::IDOK);
    ASSERT_TRUE(preferences_dialog_window());
    EXPECT_EQ(drv.tooltip(), "Failed to save configuration: disk full");
    EXPECT_TRUE(drv.enabled(r::preferences_apply));
    // The failure leaves out "save" but not "commit": the transaction is released whatever the
    // pages did, and the working page is still applied.
    EXPECT_EQ(program.log, (std::vector<std::string>{"begin", "applied y", "commit"}));
}

// The restart question comes inside the transaction and before any page is applied. A decline
// therefore leaves the edit pending, and a second Apply asks again.
TEST_F(PreferencesDialog, ARestartingPageAsksAndADeclineAppliesNothing) {
    auto& page = add_page("Restart", guid_of(1));
    page.extra_state = needs_restart;
    preferences_dialog_open(guid_of(1));
    drv.type(test_page_edit, "new");
    program.restart_answer = false;
    drv.click(r::preferences_apply);
    EXPECT_EQ(program.log, (std::vector<std::string>{"begin", "restart question", "commit"}));
    EXPECT_TRUE(preferences_dialog_window());
    EXPECT_TRUE(drv.enabled(r::preferences_apply));
    program.restart_answer = true;
    // Cleared so that the next comparison covers the second attempt alone.
    program.log.clear();
    drv.click(r::preferences_apply);
    EXPECT_EQ(program.log,
              (std::vector<std::string>{"begin", "restart question", "applied new", "save", "commit"}));
}

// A second open must reuse the window and its live pages. The instance counts and the text "kept"
// would reveal a dialog or a page that was quietly built again.
TEST_F(PreferencesDialog, OpeningWhileOpenSelectsThePageWithoutRecreatingIt) {
    auto& first = add_page("First", guid_of(1));
    auto& second = add_page("Second", guid_of(2));
    preferences_dialog_open(guid_of(1));
    ui::HWND dialog = preferences_dialog_window();
    drv.type(test_page_edit, "kept");
    preferences_dialog_open(guid_of(2));
    drv.pump();
    EXPECT_EQ(preferences_dialog_window(), dialog);
    EXPECT_EQ(preferences_dialog_shown_page(), guid_of(2));
    // While the dialog is open an empty GUID leaves the shown page alone and doesn't go back to
    // the remembered one.
    preferences_dialog_open(GUID{});
    EXPECT_EQ(preferences_dialog_shown_page(), guid_of(2));
    preferences_dialog_open(guid_of(1));
    EXPECT_EQ(drv.text(test_page_edit), "kept");
    EXPECT_EQ(first.instances, 1);
    EXPECT_EQ(second.instances, 1);
}

// No page or branch has GUID 77, so Orphan has no place in the tree. Asking for it clears the
// selection, while the page already on display stays.
TEST_F(PreferencesDialog, APageOutsideTheTreeClearsTheSelectionAndKeepsTheShownPage) {
    add_page("Shown", guid_of(1));
    add_page("Orphan", guid_of(2), guid_of(77));
    preferences_dialog_open(guid_of(1));
    preferences_dialog_open(guid_of(2));
    EXPECT_EQ(drv.tree(r::preferences_tree).selected(), "");
    EXPECT_EQ(preferences_dialog_shown_page(), guid_of(1));
    EXPECT_EQ(drv.rows(r::preferences_tree), (std::vector<std::string>{"Shown"}));
}

// While the shown page reports busy, neither the buttons, a request for another page nor a close
// message may take the user away from it.
TEST_F(PreferencesDialog, ABusyPageDisablesTheButtonsAndHoldsTheTree) {
    auto& busy_page = add_page("Busy", guid_of(1));
    add_page("Other", guid_of(2));
    preferences_dialog_open(guid_of(1));
    busy_page.extra_state = busy;
    // The flag was set in the record without notice; this keystroke raises the change notification
    // that makes the dialog read it.
    drv.type(test_page_edit, "z");
    drv.pump();
    for (int id : {r::preferences_apply, static_cast<int>(ui::IDOK), static_cast<int>(ui::IDCANCEL),
                   r::preferences_reset_all, r::preferences_reset_page})
        EXPECT_FALSE(drv.enabled(id)) << id;
    preferences_dialog_open(guid_of(2));
    EXPECT_EQ(preferences_dialog_shown_page(), guid_of(1));
    // Posted straight to the window, because a close request can arrive without going through the
    // disabled Cancel button.
    ui::PostMessage(preferences_dialog_window(), ui::WM_CLOSE, 0, 0);
    drv.pump();
    EXPECT_TRUE(preferences_dialog_window());
    busy_page.extra_state = 0;
    // Clearing the flag needs the same nudge: without a new edit the dialog would go on showing
    // the busy state.
    drv.type(test_page_edit, "y");
    drv.pump();
    EXPECT_TRUE(drv.enabled(ui::IDCANCEL));
    EXPECT_TRUE(drv.enabled(r::preferences_reset_page));
}

// Reset acts on the edit alone, turning "mine" into "default". Apply becomes available because the
// stored text is still "mine".
TEST_F(PreferencesDialog, ResetPageCallsTheInstancesReset) {
    add_page("Page", guid_of(1)).stored = "mine";
    preferences_dialog_open(guid_of(1));
    drv.click(r::preferences_reset_page);
    EXPECT_EQ(drv.text(test_page_edit), "default");
    EXPECT_TRUE(drv.enabled(r::preferences_apply));
}

// A and B name each other as parent, so neither leads up to the root. Building the tree must come
// to an end and leave both out.
TEST_F(PreferencesDialog, ACycleOfParentsLeavesOnlyTheOrdinaryPage) {
    add_page("A", guid_of(1), guid_of(2));
    add_page("B", guid_of(2), guid_of(1));
    add_page("Ordinary", guid_of(3));
    preferences_dialog_open(GUID{});
    ASSERT_TRUE(preferences_dialog_window());
    EXPECT_EQ(drv.rows(r::preferences_tree), (std::vector<std::string>{"Ordinary"}));
}

// A branch can be opened like a page but has nothing to reset. Expanding it writes 1 to the store
// at once, with no Apply, under a key made from its GUID.
TEST_F(PreferencesDialog, BranchesShowAPlaceholderAndRememberWhetherTheyWereOpen) {
    add_branch("Tools", guid_of(10));
    add_page("Tagger", guid_of(11), guid_of(10));
    preferences_dialog_open(guid_of(10));
    EXPECT_EQ(drv.tree(r::preferences_tree).selected(), "Tools");
    EXPECT_FALSE(drv.enabled(r::preferences_reset_page));
    drv.tree(r::preferences_tree).expand("Tools");
    EXPECT_EQ(store->getConfigInt(preferences_branch_key(guid_of(10)).c_str(), 0), 1);
    EXPECT_EQ(preferences_branch_key(guid_of(10)),
              "preferences.branch.0000000A-4321-8765-0807-060504030201.open");
}

// History after the two visits is First, Second. Forward at the end stays on Second, back goes to
// First, a further back stays there, and forward returns to Second.
TEST_F(PreferencesDialog, BrowserBackAndForwardWalkTheHistoryAndStopAtItsEnds) {
    add_page("First", guid_of(1));
    add_page("Second", guid_of(2));
    preferences_dialog_open(guid_of(1));
    drv.tree(r::preferences_tree).select("Second");
    auto appcommand = [&](int command) {
        // The command number travels in the high word of the last parameter, hence the shift by
        // 16. In this test 1 goes back and 2 goes forward.
        ui::SendMessage(preferences_dialog_window(), 0x0319, 0, static_cast<ui::LPARAM>(command << 16));
        drv.pump();
    };
    appcommand(2);
    EXPECT_EQ(preferences_dialog_shown_page(), guid_of(2));
    appcommand(1);
    EXPECT_EQ(preferences_dialog_shown_page(), guid_of(1));
    appcommand(1);
    EXPECT_EQ(preferences_dialog_shown_page(), guid_of(1));
    appcommand(2);
    EXPECT_EQ(preferences_dialog_shown_page(), guid_of(2));
}

// The page asks for another page from inside its own apply. The full log, with "save" and "commit"
// after the page's entry, shows that the outer apply still ran to its end.
TEST_F(PreferencesDialog, APageThatOpensThePreferencesFromItsApplyLeavesTheDialogWhole) {
    auto& page = add_page("Self", guid_of(1));
    add_page("Other", guid_of(2));
    page.on_apply = [] { preferences_dialog_open(guid_of(2)); };
    preferences_dialog_open(guid_of(1));
    drv.type(test_page_edit, "q");
    drv.click(r::preferences_apply);
    EXPECT_TRUE(preferences_dialog_window());
    EXPECT_EQ(program.log, (std::vector<std::string>{"begin", "applied q", "save", "commit"}));
}

// Reads the call stack from inside a page's apply, where the label must be present, and again
// afterwards, where it must be gone: a label left behind would blame later crashes on the
// preferences.
TEST_F(PreferencesDialog, PagesApplyUnderTheLabelThatCrashReportsName) {
    auto& page = add_page("Page", guid_of(1));
    std::string stack;
    page.on_apply = [&] { stack = uCallStackTracker::current_stack(); };
    preferences_dialog_open(guid_of(1));
    drv.type(test_page_edit, "x");
    drv.pump();
    drv.click(r::preferences_apply);
    EXPECT_EQ(program.log, (std::vector<std::string>{"begin", "applied x", "save", "commit"}));
    EXPECT_NE(stack.find("preferences apply"), std::string::npos) << stack;
    EXPECT_EQ(uCallStackTracker::current_stack().find("preferences apply"), std::string::npos);
}

// Answers the dark-mode colour: 0 when dark.
class dark_config : public ui_config_manager {
public:
    void add_callback(ui_config_callback*) override {}
    void remove_callback(ui_config_callback*) override {}
    // Other colours are declined and the output isn't written, so this object decides nothing but
    // the mode.
    bool query_color(const GUID& what, uint32_t& out) override {
        if (what != ui_config_colors::dark_mode) return false;
        out = 0;
        return true;
    }
    ui::font_tag* query_font(const GUID&) override { return nullptr; }
};

TEST_F(PreferencesDialog, TheDialogIsDarkOnlyOverPagesThatDrawDark) {
    // Static, because the registry keeps a plain pointer to it and is destroyed only after the
    // test's body has ended.
    static service_impl_single_t<dark_config> dark;
    core.add<ui_config_manager>(service_ptr_t<ui_config_manager>(&dark));
    add_page("Dark", guid_of(1)).extra_state = preferences_state::dark_mode_supported;
    add_page("Light", guid_of(2));
    // Two conditions have to meet: the interface is dark, and the shown page reports that it
    // supports dark mode. Moving to Light changes just the second, and the dialog turns light.
    preferences_dialog_open(guid_of(1));
    EXPECT_TRUE(preferences_dialog_dark());
    drv.tree(r::preferences_tree).select("Light");
    EXPECT_FALSE(preferences_dialog_dark());
}

// The dialog's own surface, read back where no control covers it (its
// bottom-left corner), and its colour messages follow the interface's mode
// while it is open: dark from the start, light and dark again as the
// interface's colours change.
TEST_F(PreferencesDialog, ItsSurfaceTurnsDarkAndLightWithTheInterfacesColours) {
    static dark_test::switchable_config config; // outlive the registry
    static dark_test::hooks_service hooks(&config);
    config.set(true);
    core.add<ui_config_manager>(service_ptr_t<ui_config_manager>(&config));
    core.add<optional_object_service>(service_ptr_t<optional_object_service>(&hooks));
    add_page("Dark", guid_of(1)).extra_state = preferences_state::dark_mode_supported;
    preferences_dialog_open(guid_of(1));
    ui::HWND dialog = preferences_dialog_window();
    ASSERT_TRUE(dialog);
    // Reads one pixel of the dialog's drawn surface, after pumping so that pending painting is
    // done. Without a surface it returns CLR_INVALID, which matches neither expected colour.
    const auto surface = [&] {
        drv.pump();
        auto store = drv.backend().store(dialog);
        if (!store) return ui::CLR_INVALID;
        ui::RECT client;
        ui::GetClientRect(dialog, &client);
        ui::POINT at{2, client.bottom - 2};
        ui::ClientToScreen(dialog, &at);
        ui::RECT frame;
        ui::GetWindowRect(dialog, &frame);
        // The surface covers the whole window, frame included, so the screen point is taken
        // relative to the window's corner. A window at (100, 50) and a point at (104, 340) give
        // column 4 of row 290.
        const uint32_t p =
            store->pixels[static_cast<size_t>(at.y - frame.top) * store->width + (at.x - frame.left)];
        // The pixel has red in its bits 16 to 23, while RGB packs red lowest, so the channels are
        // taken apart and put together again before comparing.
        return ui::RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    };
    const ui::COLORREF dark = ui::RGB(32, 32, 32);
    EXPECT_TRUE(preferences_dialog_dark());
    EXPECT_TRUE(dark_colors_probe(dialog));
    EXPECT_EQ(surface(), dark);
    config.set(false);
    // Checked before anything is pumped: the mode changes within config.set, and the repaint
    // follows when surface() pumps.
    EXPECT_FALSE(preferences_dialog_dark());
    EXPECT_FALSE(dark_colors_probe(dialog));
    EXPECT_EQ(surface(), ui::GetSysColor(ui::COLOR_BTNFACE));
    config.set(true);
    EXPECT_TRUE(dark_colors_probe(dialog));
    EXPECT_EQ(surface(), dark);
    ui::DestroyWindow(dialog);
    drv.pump();
    // The static configuration outlives the dialog. A callback still registered here would be
    // called on a destroyed window at the next change, such as the one just below.
    EXPECT_TRUE(config.callbacks.empty());
    config.set(false);
}

// Closing with Cancel discards edits but still keeps the position, and the next opening uses it.
TEST_F(PreferencesDialog, ThePositionIsKeptBetweenOpenings) {
    add_page("Page", guid_of(1));
    preferences_dialog_open(guid_of(1));
    ui::SetWindowPos(preferences_dialog_window(), nullptr, 300, 200, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER);
    drv.click(ui::IDCANCEL);
    ASSERT_FALSE(preferences_dialog_window());
    preferences_dialog_open(GUID{});
    ui::RECT at;
    ui::GetWindowRect(preferences_dialog_window(), &at);
    // Dialog units round to a few pixels.
    EXPECT_NEAR(at.left, 300, 4);
    EXPECT_NEAR(at.top, 200, 4);
}

TEST_F(PreferencesDialog, AMiddleClickInTheTreeScrollsTowardThePointerUntilTheNextClick) {
    // Sixty rows are more than the tree can show, so there is something to scroll. Starting at 100
    // gives each name three digits, so sorting by text and by number agree.
    for (int i = 0; i < 60; ++i) add_page("Page " + std::to_string(100 + i), guid_of(100 + i));
    preferences_dialog_open(guid_of(100));
    ui::HWND tree = drv.item(r::preferences_tree);
    // Returns the handle of the top visible row. Comparing handles tells whether the tree scrolled
    // without relying on row heights.
    auto first_visible = [&] {
        return ui::SendMessage(tree, ui::TVM_GETNEXTITEM, ui::TVGN_FIRSTVISIBLE, 0);
    };
    const ui::LRESULT top = first_visible();
    ui::RECT client{};
    ui::GetClientRect(tree, &client);
    drv.mouse_move(tree, 20, 20);
    drv.mouse_down(ui::test::button::middle);
    drv.mouse_up(ui::test::button::middle);
    drv.pump();
    EXPECT_EQ(ui::GetCapture(), tree);
    // Within the dead zone nothing moves; below it the rows go up.
    drv.mouse_move(tree, 20, 20 + middle_button_scroll_dead_zone);
    // Advances the driver's clock, on which the scrolling depends. A distance exactly equal to the
    // dead zone still counts as inside it.
    drv.advance(500);
    EXPECT_EQ(first_visible(), top);
    drv.mouse_move(tree, 20, client.bottom - 5);
    drv.advance(500);
    const ui::LRESULT scrolled = first_visible();
    EXPECT_NE(scrolled, top);
    // A click ends it, and selects nothing.
    const std::string selected = drv.tree(r::preferences_tree).selected();
    // The pointer is over a row near the bottom, so an ordinary click would select it. This one
    // must be used up by ending the scroll, and time passing afterwards must move nothing.
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    EXPECT_NE(ui::GetCapture(), tree);
    EXPECT_EQ(drv.tree(r::preferences_tree).selected(), selected);
    drv.advance(500);
    EXPECT_EQ(first_visible(), scrolled);
    drv.click(ui::IDCANCEL);
}

// Keeps the keys as bare addresses in the order they arrive; they are compared and never followed.
class counting_notify : public object_notify_callback {
public:
    void on_object_notify(const void* key) override { keys.push_back(key); }
    std::vector<const void*> keys;
};

TEST_F(PreferencesDialog, MovesReachTheNotifyRegistryAndAClientObjectRequestIsNoted) {
    // The test registry holds only what is added to it. This finds the notify registry among the
    // program's statically registered factories and adds that one.
    for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next())
        if (f->get_class_guid() == object_notify_registry::class_guid) core.add_factory(f);
    add_page("Page", guid_of(1));
    preferences_dialog_open(guid_of(1));
    ui::HWND dialog = preferences_dialog_window();
    ASSERT_TRUE(dialog);

    ui::WINDOWPOS pos{};
    pos.hwnd = dialog;
    pos.flags = ui::SWP_NOSIZE | ui::SWP_NOZORDER;
    counting_notify watcher;
    // The key is the address of the WINDOWPOS itself. The watcher is called only if the dialog
    // passes on the pointer it received with the message, and not that of a copy.
    object_notify_registry::get()->register_callback(&pos, &watcher);
    ui::SendMessage(dialog, ui::WM_WINDOWPOSCHANGED, 0, reinterpret_cast<ui::LPARAM>(&pos));
    EXPECT_EQ(watcher.keys, (std::vector<const void*>{&pos}));
    // Both the key and the watcher are locals, so the registration is removed while they still
    // exist.
    object_notify_registry::get()->unregister_callback(&pos, &watcher);

    // The flag is global to the process. It is cleared first, so that an earlier request can't
    // satisfy the check, and again at the end for the tests that follow.
    ui::acc::set_client_object_requested(false);
    ui::SendMessage(dialog, ui::WM_GETOBJECT, 0, static_cast<ui::LPARAM>(-1)); // the window, not its client
    EXPECT_FALSE(ui::acc::client_object_requested());
    ui::SendMessage(dialog, ui::WM_GETOBJECT, 0, static_cast<ui::LPARAM>(ui::OBJID_CLIENT));
    EXPECT_TRUE(ui::acc::client_object_requested());
    ui::acc::set_client_object_requested(false);
    drv.click(ui::IDCANCEL);
}

// ---- The Display page ----

service_ptr_t<ui_control> the_service(tam_testing::test_core_api& core) {
    // Adds the program's own ui_control factory to the test registry and then asks for the service
    // through the normal lookup, so the tests meet the real implementation. The fixture must
    // already have installed that registry.
    for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next())
        if (f->get_class_guid() == ui_control::class_guid) core.add_factory(f);
    return std_api_get<ui_control>();
}

// An interface module without a real window. It reports itself visible and records the status
// texts it is given, so tests can choose it, start it and see what reached it.
class fake_ui_module : public user_interface_v3 {
public:
    fake_ui_module(std::string name, GUID guid) : m_name(std::move(name)), m_guid(guid) {}
    const char* get_name() override { return m_name.c_str(); }
    core_window_handle init(user_interface_hook) override {
        // A made-up handle, not zero and different for each module: 0x700A for Alpha and 0x700B
        // for Beta.
        return core_window_handle{0x7000 + m_guid.Data1};
    }
    void shutdown() override {}
    void activate() override {}
    void hide() override {}
    bool is_visible() override { return true; }
    GUID get_guid() override { return m_guid; }
    void override_status_text(const char* text) override { status.push_back(text); }
    // Recorded as a text of its own, so that a revert can be told from an override with empty
    // text.
    void revert_status_text() override { status.push_back("(reverted)"); }
    void show_now_playing() override {}
    bool query_capability(const GUID&) override { return false; }
    service_ptr_t<ui_config_manager> create_config_manager() override {
        return &builtin_ui_config_fallback();
    }

    std::vector<std::string> status;

private:
    std::string m_name;
    GUID m_guid;
};

// The desktop's media keys are not this test's business.
class no_media_keys final : public ui_media_keys {
public:
    void start_bridge() override {}
    void register_shell_hook() override {}
    bool bridge_enabled() override { return false; }
};

// Adds the real Display page and two fake modules to the base fixture and starts Alpha, so that
// tests begin with a running interface and a second one to choose.
class DisplayPage : public PreferencesDialog {
protected:
    DisplayPage() {
        set_ui_media_keys(&keys);
        core.add<preferences_page>(service_ptr_t<preferences_page>(&display));
        core.add<user_interface>(service_ptr_t<user_interface>(&module_a));
        core.add<user_interface>(service_ptr_t<user_interface>(&module_b));
        // The core's message loop registry, so that the page's accelerators
        // are seen as the program's loop sees them.
        for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next())
            if (f->get_class_guid() == message_loop_registry::class_guid) core.add_factory(f);
        drv.set_pretranslate([](ui::MSG& m) {
            platform::message msg = ui::to_message(m);
            tlyn_core::pretranslate_message(msg);
            return true;
        });
        // The module state belongs to the process, so leftovers of an earlier test are dropped
        // before this one sets up its own.
        reset_ui_module_state();
        // The known modules are handed over sorted by guid_less. List and choice are both set
        // before user_interface_init, which reads them to decide what to start.
        std::vector<GUID> known{module_a.get_guid(), module_b.get_guid()};
        std::sort(known.begin(), known.end(), zcl::guid_less());
        cfg_known_ui_modules_set(known);
        cfg_ui_module_set(module_a.get_guid());
        user_interface_init(0);
    }
    // Runs before the base destructor. The dialog has to close here, while its modules and the key
    // hook are still set; the base then finds no open dialog.
    ~DisplayPage() override {
        if (ui::HWND open = preferences_dialog_window()) ui::DestroyWindow(open);
        drv.pump();
        drv.set_pretranslate(nullptr);
        reset_ui_module_state();
        set_ui_media_keys(nullptr);
    }

    int current_tab() {
        return static_cast<int>(
            ui::SendMessage(drv.item(r::display_album_art_tabs), ui::TCM_GETCURSEL, 0, 0));
    }
    // Answers "(none)" for a key that was never written, so that a test can tell it from a key
    // holding empty text.
    std::string stored(const std::string& key) {
        tlyn::string::ptr text = store->getConfigString(key.c_str(), nullptr);
        return text.is_valid() ? text->c_str() : "(none)";
    }

    // Static: the registry of the base fixture outlives members of this one.
    static inline no_media_keys keys;
    static inline service_impl_single_t<display_preferences_page_service> display{};
    static inline service_impl_single_t<fake_ui_module> module_a{"Alpha UI", guid_of(0xA)};
    static inline service_impl_single_t<fake_ui_module> module_b{"Beta UI", guid_of(0xB)};
};

// Choosing Beta and then Alpha again still counts as a change, but applying it asks no question
// because Alpha is already running. Applying Beta does ask. The log isn't cleared in between, so
// the second comparison holds both rounds.
TEST_F(DisplayPage, AnotherModuleNeedsARestartAndTheRunningOneOnlyAChange) {
    preferences_dialog_open(display_preferences_page);
    EXPECT_EQ(drv.text(r::display_ui_module), "Alpha UI");
    EXPECT_FALSE(drv.enabled(r::preferences_apply));
    drv.select(r::display_ui_module, "Beta UI");
    drv.select(r::display_ui_module, "Alpha UI");
    EXPECT_TRUE(drv.enabled(r::preferences_apply));
    drv.click(r::preferences_apply);
    EXPECT_EQ(program.log, (std::vector<std::string>{"begin", "save", "commit"}));
    drv.select(r::display_ui_module, "Beta UI");
    drv.click(r::preferences_apply);
    EXPECT_EQ(program.log, (std::vector<std::string>{"begin", "save", "commit", "begin", "restart question",
                                                     "save", "commit"}));
    EXPECT_EQ(cfg_ui_module_get(), module_b.get_guid());
}

TEST_F(DisplayPage, TabsSwitchWithCtrlTabBothWaysWithoutMarkingTheChange) {
    preferences_dialog_open(display_preferences_page);
    EXPECT_EQ(current_tab(), 0);
    EXPECT_EQ(drv.text(r::album_art_patterns), "front.*\r\ncover.*\r\n%filename%.*\r\n%album%.*\r\nfolder.*");
    // Puts the focus in the edit, so the key combinations start from a control inside the tab's
    // page.
    drv.click(r::album_art_patterns);
    // Backwards from tab 0 wraps to 3, and forwards from 3 wraps to 0, so there are four tabs.
    // Each switch replaces the edit's text, which must not count as an edit by the user.
    drv.key("Ctrl+Shift+Tab");
    EXPECT_EQ(current_tab(), 3);
    EXPECT_EQ(drv.text(r::album_art_patterns), "medium.*\r\nmedia.*\r\ndisc.*\r\ncd.*\r\ndvd.*");
    drv.key("Ctrl+Tab");
    EXPECT_EQ(current_tab(), 0);
    drv.key("Ctrl+Tab");
    EXPECT_EQ(current_tab(), 1);
    EXPECT_EQ(drv.text(r::album_art_patterns), "back.*");
    EXPECT_FALSE(drv.enabled(r::preferences_apply));
}

// After "x" and Backspace the text is "back.*" again, yet Apply stays enabled: the Display page
// remembers that an edit took place, where the plain test page compares texts.
TEST_F(DisplayPage, APatternTypedBackToItsOldTextStaysChanged) {
    preferences_dialog_open(display_preferences_page);
    drv.click(r::album_art_patterns);
    drv.key("Ctrl+Tab");
    drv.type(r::album_art_patterns, "x");
    drv.key("Backspace");
    EXPECT_EQ(drv.text(r::album_art_patterns), "back.*");
    EXPECT_TRUE(drv.enabled(r::preferences_apply));
}

// Gives each picture type its own pattern and stub, then resets once. Types whose tab was never
// opened must return to their defaults too.
TEST_F(DisplayPage, ResetPageRestoresEveryTypeAndMarksTheChange) {
    const auto& types = album_art_types();
    for (const auto& type : types) {
        set_album_art_pattern(type, "mine.*");
        set_album_art_stub(type, "/pictures/none.png");
    }
    preferences_dialog_open(display_preferences_page);
    EXPECT_EQ(drv.text(r::album_art_patterns), "mine.*");
    drv.click(r::preferences_reset_page);
    EXPECT_TRUE(drv.enabled(r::preferences_apply));
    EXPECT_EQ(drv.text(r::album_art_stub), "");
    drv.click(r::preferences_apply);
    EXPECT_EQ(stored("albumArt.F1E66F4E-FE09-4B94-91A3-67C23ED1445E.pattern"),
              "front.*\r\ncover.*\r\n%filename%.*\r\n%album%.*\r\nfolder.*");
    EXPECT_EQ(stored("albumArt.3DBA9F36-F928-4FA4-879C-D3404759587E.pattern"),
              "medium.*\r\nmedia.*\r\ndisc.*\r\ncd.*\r\ndvd.*");
    // Empty text and not "(none)": the reset stub is written to the store, replacing the path set
    // above.
    EXPECT_EQ(stored("albumArt.CB552D19-86D5-434C-AC77-BB24ED567EE4.stub"), "");
    EXPECT_EQ(get_album_art_pattern(types[2]), "artist.*");
    // No standard module is installed here: the choice stays.
    EXPECT_EQ(cfg_ui_module_get(), module_a.get_guid());
}

TEST_F(DisplayPage, TheViewerChoiceIsStoredOnApply) {
    // This setting is a global that outlives the test, so it is given a known value here and put
    // back at the end.
    cfg_prefer_now_playing.set(false);
    preferences_dialog_open(display_preferences_page);
    EXPECT_TRUE(drv.checked(r::display_prefer_selection));
    drv.click(r::display_prefer_playing);
    EXPECT_TRUE(drv.enabled(r::preferences_apply));
    drv.click(ui::IDOK);
    EXPECT_FALSE(preferences_dialog_window());
    EXPECT_TRUE(cfg_prefer_now_playing.get());
    cfg_prefer_now_playing.set(false);
}

// The dark-mode answer of the user interface, switched by the test.
class switchable_dark_config : public ui_config_manager {
public:
    // Keeps no callbacks, so flipping the dark member informs nobody. The page can notice the
    // change only when it is shown again.
    void add_callback(ui_config_callback*) override {}
    void remove_callback(ui_config_callback*) override {}
    bool query_color(const GUID& what, uint32_t& out) override {
        if (what != ui_config_colors::dark_mode) return false;
        out = dark ? 0 : 0xFFFFFF;
        return true;
    }
    ui::font_tag* query_font(const GUID&) override { return nullptr; }
    bool dark = true;
};

// Follows the theme from the dialog down to the page, the tab's inner page and their controls,
// first dark and then light.
TEST_F(DisplayPage, ThePageAndItsControlsFollowTheDialogsLook) {
    static service_impl_single_t<switchable_dark_config> config;
    config.dark = true;
    core.add<ui_config_manager>(service_ptr_t<ui_config_manager>(&config));
    add_page("Other", guid_of(1)).extra_state = preferences_state::dark_mode_supported;
    // Turns a missing theme name into "(none)", since a std::string can't be built from a null
    // pointer.
    const auto theme = [&](int id) {
        const char* name = ui::detail::window_theme_name(drv.item(id));
        return std::string(name ? name : "(none)");
    };
    preferences_dialog_open(display_preferences_page);
    ASSERT_TRUE(preferences_dialog_dark());
    // The page windows have no ids to look up, so each is reached as the parent of a control known
    // to lie on it.
    ui::HWND page = ui::GetParent(drv.item(r::display_ui_module));
    ui::HWND art = ui::GetParent(drv.item(r::album_art_patterns));
    EXPECT_STREQ(ui::detail::window_theme_name(page), "DarkMode_");
    EXPECT_STREQ(ui::detail::window_theme_name(art), "DarkMode_");
    for (int id : {r::display_ui_module, r::display_album_art_tabs, r::album_art_patterns, r::album_art_stub})
        EXPECT_EQ(theme(id), "DarkMode_Explorer") << id;
    // Light again once the interface is: shown anew, the page is told.
    config.dark = false;
    // Leaving Display and returning makes the dialog show the page anew. The page window is kept,
    // so the handles taken earlier are still the ones to check.
    drv.tree(r::preferences_tree).select("Other");
    drv.tree(r::preferences_tree).select("Display");
    EXPECT_FALSE(preferences_dialog_dark());
    EXPECT_STREQ(ui::detail::window_theme_name(page), "");
    for (int id : {r::display_ui_module, r::display_album_art_tabs, r::album_art_patterns, r::album_art_stub})
        EXPECT_EQ(theme(id), "Explorer") << id;
}

// Hands out open dialogs whose answers the test gives later.
class held_file_dialogs : public tlyn::fileDialogProvider {
public:
    // One file dialog request. It copies the title and types into its owner, where the test can
    // read them, and ignores the other settings.
    class setup : public tlyn::fileDialogSetup {
    public:
        explicit setup(held_file_dialogs& owner) : m_owner(owner) {}
        void setTitle(const char* title) override { m_owner.title = title; }
        void setMultiSelect(int) override {}
        void setFileTypes(const char* types) override { m_owner.types = types; }
        void setDefaultType(int) override {}
        void setDefaultExtension(const char*) override {}
        void setDirectory(const char*) override {}
        void setFileName(const char*) override {}
        void setParent(platform::window_handle) override {}
        void reserved() override {}
        // Returns without an answer, as a dialog that stays open would. The kept notify reference
        // lets the test reply at any later moment, even after the preferences have closed.
        void run(const tlyn::fileDialogNotify::ptr& notify) override { m_owner.pending.push_back(notify); }
        bool query() override { return false; }
        tlyn::array::ptr runSync() override { return {}; }

    private:
        held_file_dialogs& m_owner;
    };
    service_ptr setupOpen() override { return service_ptr(new service_impl_t<setup>(*this)); }
    service_ptr setupSave() override { return {}; }
    service_ptr setupFolder() override { return {}; }
    service_ptr setupAddLocation() override { return {}; }
    service_ptr setupSavePlaylist() override { return {}; }

    // Replies to the oldest waiting request with a single path. At least one request must be
    // pending.
    void answer(const char* path) {
        auto notify = pending.front();
        // Taken off the list before the reply is delivered, so a reply that starts another file
        // dialog adds to a list already up to date.
        pending.erase(pending.begin());
        notify->dialogDone(tlyn::makeArrayFixed({service_ptr(tlyn::makeString(path).get_ptr())}));
    }

    std::string title, types;
    std::vector<tlyn::fileDialogNotify::ptr> pending;
};

// Clicks the "more" button inside the default-picture edit.
void click_more(Driver& drv) {
    ui::HWND edit = drv.item(r::album_art_stub);
    ui::RECT rect;
    ui::GetWindowRect(edit, &rect);
    // The button has no id known here, so the edit's middle line is probed from its right end in
    // steps of 4 pixels. For an edit from 100 to 300 the probes fall at 298, 294 and so on,
    // stopping before 100.
    for (int x = rect.right - 2; x > rect.left; x -= 4) {
        ui::HWND button = ui::WindowFromPoint({x, (rect.top + rect.bottom) / 2});
        char text[16] = {};
        if (button && button != edit) ui::GetWindowText(button, text, sizeof(text));
        // Accepts only a direct child of the edit whose caption is the ellipsis character, written
        // here as its three UTF-8 bytes.
        if (button && button != edit && ui::GetParent(button) == edit &&
            std::string(text) == "\xE2\x80\xA6") {
            ui::RECT b;
            ui::GetClientRect(button, &b);
            drv.mouse_move(button, b.right / 2, b.bottom / 2);
            drv.mouse_down();
            drv.mouse_up();
            drv.pump();
            return;
        }
    }
    ADD_FAILURE() << "no button in the default-picture edit";
}

TEST_F(DisplayPage, AChosenDefaultPictureIsKeptAndOneChosenAfterTheDialogClosedIsDropped) {
    static service_impl_single_t<held_file_dialogs> dialogs;
    // The provider is static and may still hold requests from an earlier run of this test.
    dialogs.pending.clear();
    core.add<tlyn::fileDialogProvider>(service_ptr_t<tlyn::fileDialogProvider>(&dialogs));
    preferences_dialog_open(display_preferences_page);
    click_more(drv);
    ASSERT_EQ(dialogs.pending.size(), 1u);
    EXPECT_EQ(dialogs.title, "Choose an image to display");
    EXPECT_EQ(dialogs.types, "Image files|*.jpg;*.jpeg;*.png;*.bmp;*.gif;*.webp|All files|*.*");
    // The answer is a file URL, while the edit and the store hold the plain path
    // "/pictures/front.png".
    dialogs.answer("file:///pictures/front.png");
    drv.pump();
    EXPECT_EQ(drv.text(r::album_art_stub), "/pictures/front.png");
    drv.click(r::preferences_apply);
    EXPECT_EQ(stored("albumArt.F1E66F4E-FE09-4B94-91A3-67C23ED1445E.stub"), "/pictures/front.png");

    click_more(drv);
    ASSERT_EQ(dialogs.pending.size(), 1u);
    // Closes the preferences while the second request is unanswered. The late reply then arrives
    // for a page that no longer exists and must change nothing, so the store keeps the first
    // picture.
    drv.click(ui::IDCANCEL);
    ASSERT_FALSE(preferences_dialog_window());
    dialogs.answer("file:///pictures/late.png");
    drv.pump();
    EXPECT_EQ(stored("albumArt.F1E66F4E-FE09-4B94-91A3-67C23ED1445E.stub"), "/pictures/front.png");
}

class recording_opener : public web_address_opener {
public:
    void open(platform::window_handle, const char* url) override { opened.push_back(url); }
    std::vector<std::string> opened;
};

// Sends the key through the fixture's pretranslate step, as the program's loop would, and expects
// the address given by the shown page to be opened exactly once.
TEST_F(DisplayPage, FOneOpensTheShownPagesHelp) {
    static service_impl_single_t<recording_opener> opener;
    opener.opened.clear();
    core.add<web_address_opener>(service_ptr_t<web_address_opener>(&opener));
    add_page("Helpful", guid_of(31)).help = "https://help.example/helpful";
    preferences_dialog_open(guid_of(31));
    drv.key_down(0x70); // F1
    drv.key_up(0x70);
    drv.pump();
    EXPECT_EQ(opener.opened, (std::vector<std::string>{"https://help.example/helpful"}));
}

// A disabled dialog means that something in front of it still awaits the user. Quitting is then
// refused with one beep; a dialog that is open but enabled doesn't stand in the way.
TEST_F(DisplayPage, ExitWaitsWhileTheDialogIsDisabled) {
    for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next())
        if (f->get_class_guid() == quit_check::class_guid) core.add_factory(f);
    EXPECT_TRUE(quit_check::g_can_quit());
    preferences_dialog_open(display_preferences_page);
    EXPECT_TRUE(quit_check::g_can_quit());
    ui::EnableWindow(preferences_dialog_window(), ui::FALSE);
    // The beep count is global, so it is reset directly before the one call it should measure.
    ui::detail::reset_beeps();
    EXPECT_FALSE(quit_check::g_can_quit());
    EXPECT_EQ(ui::detail::beep_count(), 1);
    ui::EnableWindow(preferences_dialog_window(), ui::TRUE);
    EXPECT_TRUE(quit_check::g_can_quit());
}

// Walks through the dialog as a whole: the tree, the typing of a pattern, the layout check, a
// snapshot and the apply.
TEST_F(DisplayPage, UiPreferencesDemo) {
    add_page("Keyboard Shortcuts", guid_of(21));
    add_page("Playback", guid_of(22));
    preferences_dialog_open(GUID{});
    EXPECT_EQ(drv.title(), "Preferences: Display");
    EXPECT_EQ(drv.rows(r::preferences_tree),
              (std::vector<std::string>{"Display", "Keyboard Shortcuts", "Playback"}));
    EXPECT_EQ(current_tab(), 0);
    drv.click(r::album_art_patterns);
    drv.key("Ctrl+A");
    // Replaces the text selected by Ctrl+A. The CR acts as the Enter key in the edit, so the
    // stored pattern has CR LF between its two lines.
    drv.chr("cover.*\rart/%album%.*");
    drv.pump();
    EXPECT_TRUE(drv.enabled(r::preferences_apply));
    drv.lint_layout();
    drv.snapshot(nullptr, "UiPreferencesDemo");
    drv.click(r::preferences_apply);
    EXPECT_EQ(stored("albumArt.F1E66F4E-FE09-4B94-91A3-67C23ED1445E.pattern"), "cover.*\r\nart/%album%.*");
    EXPECT_EQ(cfg_ui_module_get(), module_a.get_guid());
    EXPECT_FALSE(drv.enabled(r::preferences_apply));
}

TEST_F(DisplayPage, AStatusOverrideMadeBeforeTheModuleRanReachesIt) {
    // Undoes the fixture's start of Alpha, so that the override below is made while no module is
    // running.
    reset_ui_module_state();
    auto control = the_service(core);
    service_ptr_t<status_text_override> text;
    ASSERT_TRUE(control->override_status_text_create(text));
    text->override_text("Loading");
    cfg_ui_module_set(module_b.get_guid());
    user_interface_init(0);
    EXPECT_EQ(module_b.status.back(), "Loading");
    EXPECT_TRUE(control->is_visible());
    // Dropping the last reference takes the override back without an explicit revert call.
    text.release();
    EXPECT_EQ(module_b.status.back(), "(reverted)");
}

// ---- Sort by ----

// Records the patterns the sort compiles, and compiles none.
class recording_compiler : public titleformat_compiler {
public:
    // Returning false reports a script that failed to compile, so no title format object is
    // produced; the tests need only the text that was asked for.
    bool compile(service_ptr_t<titleformat_object>&, const char* script) override {
        scripts.push_back(script);
        return false;
    }
    service_ptr_t<titleformat_object>& concatenate(service_ptr_t<titleformat_object>& slot,
                                                   const service_ptr_t<titleformat_object>*,
                                                   std::size_t) override {
        return slot;
    }
    std::vector<std::string> scripts;
};

TEST_F(PreferencesDialog, UiSortByDemo) {
    static service_impl_single_t<recording_compiler> compiler;
    compiler.scripts.clear();
    core.add<titleformat_compiler>(service_ptr_t<titleformat_compiler>(&compiler));
    ui::HWND dialog = nullptr;
    // Remembers the created window in a local variable, which the test needs after the dialog has
    // closed itself. That reference is why the creator is removed at the end.
    set_sort_by_dialog_creator([&](ui::HINSTANCE module, int id, ui::HWND owner, ui::DLGPROC proc,
                                   ui::LPARAM param) {
        return dialog =
                   drv.window({.dialog = id, .module = module, .owner = owner, .proc = proc, .param = param});
    });
    service_ptr_t<shell_test::test_edit_context> context =
        new service_impl_t<shell_test::test_edit_context>(3, 2);
    sort_by_dialog_open(context, false);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(drv.title(), "Sort by...");
    EXPECT_EQ(drv.text(r::sort_by_pattern),
              "%ALBUM ARTIST% - %DATE% - %ALBUM% - %DISCNUMBER% - %TRACKNUMBER% - %TITLE%");
    drv.lint_layout();
    drv.snapshot(nullptr, "UiSortByDemo");
    ui::SetWindowText(drv.item(r::sort_by_pattern), "%title%");
    drv.click(ui::IDOK);
    EXPECT_FALSE(ui::IsWindow(dialog));
    // The sort compiled the pattern after saving an undo point.
    EXPECT_EQ(compiler.scripts, (std::vector<std::string>{"%title%"}));
    EXPECT_EQ(context->undo_points, 1);
    const auto entries = sort_by_history();
    // The new pattern goes in front and the one offered at the start stays behind it, which makes
    // two entries.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.front(), "%title%");
    set_sort_by_dialog_creator(nullptr);
}

// The history is built by sorting once, and the dialog is then opened again to edit that history
// through the menu. Neither menu command may change the pattern on display or sort anything.
TEST_F(PreferencesDialog, TheSortByPatternsMenuRemovesTheShownEntryOrWipesTheHistory) {
    ui::HWND dialog = nullptr;
    set_sort_by_dialog_creator([&](ui::HINSTANCE module, int id, ui::HWND owner, ui::DLGPROC proc,
                                   ui::LPARAM param) {
        return dialog =
                   drv.window({.dialog = id, .module = module, .owner = owner, .proc = proc, .param = param});
    });
    static service_impl_single_t<recording_compiler> compiler;
    core.add<titleformat_compiler>(service_ptr_t<titleformat_compiler>(&compiler));
    service_ptr_t<shell_test::test_edit_context> context =
        new service_impl_t<shell_test::test_edit_context>(3, 2);
    // Two entries at least: the one sorted by last, then the older ones.
    sort_by_dialog_open(context, false);
    ASSERT_TRUE(dialog);
    ui::SetWindowText(drv.item(r::sort_by_pattern), "%artist%");
    drv.click(ui::IDOK);
    // Taken after the real sort. The count must be the same at the end, which shows that the menu
    // commands saved no undo point.
    const int undo_points = context->undo_points;
    const std::vector<std::string> before = sort_by_history();
    ASSERT_GE(before.size(), 2u);
    dialog = nullptr;
    sort_by_dialog_open(context, false);
    ASSERT_TRUE(dialog);
    const std::string shown = drv.text(r::sort_by_pattern);
    ASSERT_EQ(shown, before.front());

    // The handler is set up before the menu is opened, because it has to choose an item while the
    // menu is showing.
    drv.expect_menu([](ui::test::Menu& menu) {
        EXPECT_EQ(menu.items().size(), 2u);
        menu.choose("Remove this history item");
    });
    drv.context_menu(r::sort_by_pattern);
    // The shown pattern is the front entry, so removing it leaves the rest in their old order. The
    // edit keeps the text although the list no longer has it.
    std::vector<std::string> expected(before.begin() + 1, before.end());
    EXPECT_EQ(sort_by_history(), expected);
    EXPECT_EQ(drv.rows(r::sort_by_pattern), expected);
    EXPECT_EQ(drv.text(r::sort_by_pattern), shown);

    drv.expect_menu([](ui::test::Menu& menu) { menu.choose("Wipe history"); });
    drv.context_menu(r::sort_by_pattern);
    EXPECT_TRUE(sort_by_history().empty());
    EXPECT_TRUE(drv.rows(r::sort_by_pattern).empty());
    EXPECT_EQ(drv.text(r::sort_by_pattern), shown);
    // The menu sorted nothing.
    EXPECT_EQ(context->undo_points, undo_points);
    drv.click(ui::IDCANCEL);
    EXPECT_FALSE(ui::IsWindow(dialog));
    set_sort_by_dialog_creator(nullptr);
}

// ---- ui_control ----

TEST_F(PreferencesDialog, TheServiceOpensPagesAndAdvancedEntriesAndIgnoresOtherGuids) {
    // With no module started, the service has to report that the interface isn't visible, which is
    // checked further down.
    reset_ui_module_state();
    const GUID entry = guid_of(500);
    add_page("Display", display_preferences_page);
    add_page("Advanced", advanced_preferences_page);
    // A single entry whose parent isn't registered. The service needs just its GUID to know that
    // the request belongs to the Advanced page.
    static service_impl_single_t<advconfig_branch_entry> advanced_entry("Entry", entry, guid_of(501), 0.0);
    core.add<advconfig_item>(service_ptr_t<advconfig_item>(&advanced_entry));
    auto control = the_service(core);
    service_ptr_t<ui_control_v2> v2;
    EXPECT_TRUE(control->service_query_t(v2));
    EXPECT_FALSE(control->is_visible());

    // Neither a page nor an advanced entry has this GUID, so the request must not open the dialog
    // at all.
    control->show_preferences(guid_of(999));
    EXPECT_FALSE(preferences_dialog_window());
    control->show_preferences(entry);
    ASSERT_TRUE(preferences_dialog_window());
    EXPECT_EQ(preferences_dialog_shown_page(), advanced_preferences_page);
    // Handed to the page as it showed.
    EXPECT_EQ(take_requested_advanced_entry(), GUID{});
    control->show_preferences(display_preferences_page);
    EXPECT_EQ(preferences_dialog_shown_page(), display_preferences_page);

    ui_control_icon* icon = control->load_main_icon(48, 48);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 48u);
    EXPECT_EQ(icon->pixels.size(), 48u * 48u);
    // Index 24 * 48 + 24 is row 24, column 24 of the 48 by 48 picture. The top byte of a pixel is
    // its opacity.
    EXPECT_EQ(icon->pixels[24 * 48 + 24] >> 24, 0xFFu); // the centre is opaque
    EXPECT_EQ(icon->pixels[0], 0u);                     // the corner is clear
    EXPECT_EQ(control->get_main_icon()->width, main_icon_default_size);
}

// Uses the real Advanced page, with one branch and one check box beneath it. A request must select
// the entry both when it opens the page and when the page is already showing.
TEST_F(PreferencesDialog, TheAdvancedPageOpensAtTheRequestedEntryAndAgainWhileShown) {
    reset_ui_module_state();
    static service_impl_single_t<tlyn_core::advanced_page_service> advanced;
    core.add<preferences_page>(service_ptr_t<preferences_page>(&advanced));
    add_page("Display", display_preferences_page);
    // The service learns the entries' GUIDs once a run; the entry of the test
    // above has the same GUID.
    static service_impl_single_t<advconfig_branch_entry> branch("Entry", guid_of(500), advconfig_root_guid, 0.0);
    static service_impl_single_t<advconfig_entry_checkbox_runtime> child("Child", guid_of(503), guid_of(500), true);
    core.add<advconfig_item>(service_ptr_t<advconfig_item>(&branch));
    core.add<advconfig_item>(service_ptr_t<advconfig_item>(&child));
    auto control = the_service(core);
    ui::HWND page = nullptr;
    control->show_preferences(guid_of(500));
    drv.pump();
    ASSERT_EQ(preferences_dialog_shown_page(), advanced_preferences_page);
    // The page window has no id in the dialog, so the children are searched for the one that
    // contains the page's tree.
    for (ui::HWND c = ui::GetWindow(preferences_dialog_window(), ui::GW_CHILD); c && !page;
         c = ui::GetWindow(c, ui::GW_HWNDNEXT))
        if (ui::GetDlgItem(c, 1181)) page = c;
    ASSERT_NE(page, nullptr);
    // Points the driver at the page, so that the tree is looked up there from now on.
    drv.use(page);
    EXPECT_EQ(drv.tree(1181).selected(), "Entry");
    drv.tree(1181).select("Child");
    // The selection was moved to Child, so a request that did nothing because the page is already
    // shown would be caught.
    control->show_preferences(guid_of(500));
    drv.pump();
    EXPECT_EQ(drv.tree(1181).selected(), "Entry");
}

// ---- Status-text routing ----

class recording_host : public status_text_override {
public:
    // Writes into a log that the caller owns and several hosts can share; the name in front tells
    // who received each text.
    explicit recording_host(std::string name, std::vector<std::string>& log)
        : m_name(std::move(name)), m_log(log) {}
    void override_text(const char* text) override { m_log.push_back(m_name + " " + text); }
    void revert_text() override { m_log.push_back(m_name + " reverted"); }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

// Handles only the initialization message, as these windows need no behaviour of their own.
ui::INT_PTR plain_proc(ui::HWND, ui::UINT msg, ui::WPARAM, ui::LPARAM) {
    return msg == ui::WM_INITDIALOG ? ui::TRUE : ui::FALSE;
}

// Two overrides are made and the first one wins while it is active. "two" waits unseen until the
// first is reverted, so the log shows a single push for each visible change.
TEST(StatusTextRouting, TheOldestActiveOverrideShowsAndEachChangePushesOnce) {
    Driver drv;
    std::vector<std::string> log;
    service_impl_single_t<recording_host> module("module", log);
    status_text_router router(module);
    auto a = router.create_override();
    auto b = router.create_override();
    a->override_text("one");
    b->override_text("two");
    EXPECT_EQ(log, (std::vector<std::string>{"module one"}));
    a->revert_text();
    EXPECT_EQ(log.back(), "module two");
    log.clear();
    // The same text again changes nothing on display, so nothing is sent to the module.
    b->override_text("two");
    EXPECT_TRUE(log.empty());
    b.release();
    EXPECT_EQ(log, (std::vector<std::string>{"module reverted"}));
    // This override was reverted earlier and holds no text, so releasing it sends no second
    // revert.
    a.release();
    EXPECT_EQ(log.size(), 1u);
}

// With a host registered for the active window, the text goes to that host in place of the module,
// and the module is told to revert first.
TEST(StatusTextRouting, AnActiveRegisteredWindowGetsTheTextAndTheModuleIsReverted) {
    Driver drv;
    std::vector<std::string> log;
    service_impl_single_t<recording_host> module("module", log);
    status_text_router router(module);
    ui::HWND window = drv.window({.dialog = 9102, .module = test_module(), .proc = plain_proc});
    ASSERT_TRUE(window);
    ASSERT_EQ(ui::GetActiveWindow(), window);
    service_ptr_t<status_text_override> host = new service_impl_t<recording_host>("window", log);
    router.register_host(ui::detail::to_handle(window), host);
    // Registering may itself push to the hosts, so the log is cleared to compare only what the
    // override causes.
    log.clear();
    auto client = router.create_override();
    client->override_text("busy");
    EXPECT_EQ(log, (std::vector<std::string>{"module reverted", "window busy"}));
    log.clear();
    // The text is still active when its host goes away, so the router hands it back to the module.
    // The departing host gets no revert.
    router.unregister_host(ui::detail::to_handle(window));
    EXPECT_EQ(log, (std::vector<std::string>{"module busy"}));
    client.release();
    ui::DestroyWindow(window);
}

// Both the dialog and the window that owns it have hosts, and the dialog is active. The text goes
// to the owner's host, while the dialog's own host is reverted once and never shown the text.
TEST(StatusTextRouting, AnActiveOwnedDialogsTextGoesToItsOwnersHost) {
    Driver drv;
    std::vector<std::string> log;
    service_impl_single_t<recording_host> module("module", log);
    status_text_router router(module);
    ui::HWND window = drv.window({.dialog = 9102, .module = test_module(), .proc = plain_proc});
    ASSERT_TRUE(window);
    ui::HWND dialog =
        drv.window({.dialog = 9102, .module = test_module(), .owner = window, .proc = plain_proc});
    ASSERT_TRUE(dialog);
    ASSERT_EQ(ui::GetActiveWindow(), dialog);
    router.register_host(ui::detail::to_handle(window), new service_impl_t<recording_host>("window", log));
    router.register_host(ui::detail::to_handle(dialog), new service_impl_t<recording_host>("dialog", log));
    log.clear();
    auto client = router.create_override();
    client->override_text("busy");
    EXPECT_EQ(log.back(), "window busy");
    EXPECT_EQ(std::count(log.begin(), log.end(), "dialog reverted"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "dialog busy"), 0);
    client.release();
    // Both hosts are unregistered while their windows exist, so the router keeps no handle to a
    // destroyed window. Destroying the owner then takes the owned dialog with it.
    router.unregister_host(ui::detail::to_handle(dialog));
    router.unregister_host(ui::detail::to_handle(window));
    ui::DestroyWindow(window);
}

} // namespace
