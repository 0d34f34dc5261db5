// The DSP chain editor and the DSP settings dialog, over the DSP manager in a
// test profile and three test DSPs: one whose configuration stays open and
// reports edits as they happen, one without configuration, and one that
// offers ready-made presets. Driven as a user drives them.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/zcl/format.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/playback/dsp/dsp_chain_file.h"
#include "player/playback/dsp/dsp_config_manager_impl.h"
#include "player/playback/input/guid_list_setting.h"
#include "player/playback/res/playback_dialogs.h"
#include "player/playback/tests/support/playback_test_env.h"
#include "player/playback/ui/dsp_chain_editor.h"
#include "sdk/playback/dsp.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/ui/popup_message.h"
#include "uilib/list/CListControlOwnerData.h"

using namespace playback_test;
namespace r = tlyn::res;

namespace {

// ECHO, GAIN and EQ belong to the entries the fixture registers. GONE has no entry, so a chain
// item with it counts as a missing DSP.
const GUID ECHO = make_guid(0x300), GAIN = make_guid(0x301), EQ = make_guid(0x302), GONE = make_guid(0x3FF);

// The single data byte marks a preset, so a test can follow one item through moves, removals and
// reloads even when several items share a DSP.
dsp_preset preset_of(const GUID& owner, uint8_t value) {
    return dsp_preset(owner, &value, 1);
}
// A preset without data reads as 0, the same as one that holds the byte 0.
uint8_t value_of(const dsp_preset& preset) {
    return preset.get_data_size() ? static_cast<const uint8_t*>(preset.get_data())[0] : 0;
}

// A configuration dialog that stays open until the test closes it.
struct open_dialog : service_base {};

// Stands in for an installed DSP with one fixed name. When configurable, it hands the editor's
// callback to the test, which then plays the part of the configuration dialog through editing.
class test_entry : public dsp_entry_v3 {
public:
    test_entry(GUID guid, std::string name, bool config)
        : m_guid(guid), m_name(std::move(name)), m_config(config) {}

    void get_name(zcl::string_base& out) override { out.set_bounded(m_name.c_str()); }
    // The default byte is 1, so restored settings such as 42 can be told apart from a freshly
    // added item.
    bool get_default_preset(dsp_preset& out) override {
        out = preset_of(m_guid, 1);
        return true;
    }
    bool instantiate(service_ptr_t<dsp>&, const dsp_preset&) override { return false; }
    GUID get_guid() override { return m_guid; }
    bool have_config_popup() override { return m_config; }
    bool show_config_popup(dsp_preset&, const core_window_handle&) override { return false; }
    // Throws so that a call through this older interface would show up as a failure; the tests
    // expect configuration to go through show_config_v3().
    void show_config_popup_v2(const dsp_preset&, const core_window_handle&,
                              dsp_preset_edit_callback&) override {
        throw zcl::exception_not_implemented();
    }
    void get_display_name(const dsp_preset&, zcl::string_base& out) override {
        out.set_bounded(m_name.c_str());
    }
    service_ptr show_config_v3(const core_window_handle&, dsp_preset_edit_callback_v2& callback) override {
        if (!m_config) throw zcl::exception_not_implemented();
        // A dialog holds its callback while it is open.
        editing = service_ptr_t<dsp_preset_edit_callback_v2>(&callback);
        // Records the settings the editor offers at the start, which a cancel has to bring back.
        callback.get_preset(started_with);
        // Returns at once with a live object, so the configuration counts as open until the test
        // calls dsp_dialog_done().
        return service_ptr(new service_impl_t<open_dialog>());
    }

    // Stays null until a configuration is opened, which is how tests check that one was or was
    // not. It is not cleared afterwards, so tests can also send late reports through it.
    service_ptr_t<dsp_preset_edit_callback_v2> editing;
    dsp_preset started_with;

private:
    GUID m_guid;
    std::string m_name;
    bool m_config;
};

// Offers two ready-made presets, which take two rows in the available list under a single GUID.
// With the other entries sorted by name, the rows are Echo 0, bass 1, treble 2 and Gain 3, the
// indices the tests below click.
class preset_entry : public dsp_entry_preset_list {
public:
    void get_name(zcl::string_base& out) override { out.set_bounded("Equalizer"); }
    bool get_default_preset(dsp_preset& out) override {
        out = preset_of(EQ, 0);
        return true;
    }
    bool instantiate(service_ptr_t<dsp>&, const dsp_preset&) override { return false; }
    GUID get_guid() override { return EQ; }
    bool have_config_popup() override { return false; }
    bool show_config_popup(dsp_preset&, const core_window_handle&) override { return false; }
    void get_ready_presets(dsp_chain_config& out) override {
        // Emptied first, so the result holds exactly these two presets whatever the caller passed
        // in.
        out.remove_all();
        out.add_item(preset_of(EQ, 10), "Equalizer: bass");
        out.add_item(preset_of(EQ, 20), "Equalizer: treble");
    }
};

// Answers each question with the next scripted button.
class scripted_popup : public popup_message_v3 {
public:
    void show_query_async(const query&) override {}
    // Logs the question as "title: message" even when no answer is scripted. In that case it
    // returns 0 instead of a scripted button.
    uint32_t show_query(const query& q) override {
        asked.push_back(std::string(q.title) + ": " + q.message);
        if (answers.empty()) return 0;
        const uint32_t a = answers.front();
        answers.pop_front();
        return a;
    }
    std::deque<uint32_t> answers;
    std::vector<std::string> asked;
};

constexpr int kHost = 9300;
// The control id the editor is created with. It returns as the wparam of the editor's WM_COMMAND
// notices, which notices() checks.
constexpr int kEditorId = 777;
constexpr ui::DialogItem kHostItems[] = {{-2, "Static", "", 0, 0, 1, 1, ui::WS_CHILD}};
constexpr ui::DialogTemplate kHostTemplate{.id = kHost,
                                           .cx = 340,
                                           .cy = 296,
                                           .style = ui::WS_POPUP | ui::WS_VISIBLE | ui::WS_CAPTION |
                                                    ui::DS_SETFONT,
                                           .caption = "Preferences",
                                           .font = "MS Shell Dlg",
                                           .point_size = 8,
                                           .items = kHostItems};
// Its address serves as a module handle that no other code in the process shares, so the host
// template is registered under a handle of its own.
int tag;
// Global because host_proc is a plain function without access to the fixture.
std::vector<std::pair<int, ui::LPARAM>> g_commands;
// Keeps the whole wparam, not just its low word. The later comparison with kEditorId therefore
// also requires a notification code of 0.
ui::INT_PTR host_proc(ui::HWND, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    if (msg == ui::WM_COMMAND) g_commands.emplace_back(static_cast<int>(wparam), lparam);
    return msg == ui::WM_INITDIALOG ? ui::TRUE : ui::FALSE;
}

// Puts the editor into a bare host dialog that records its notices. Input goes through the driver,
// and work posted to the main thread waits in the held queue until run_all(). A test calls open()
// first, since the list and chain helpers need the editor window, then acts, and reads the outcome
// from the lists, the retrieved chain and notices().
class DspChainEditor : public ::testing::Test {
protected:
    DspChainEditor() {
        // The fixture is built anew for each test, while the template needs registering just once
        // per process; the static does that.
        static const bool registered =
            ui::register_dialog(reinterpret_cast<ui::HINSTANCE>(&tag), &kHostTemplate);
        (void)registered;
        // Tests write preset files here before the editor is opened, so the folder has to exist
        // already.
        std::filesystem::create_directories(env.folder + "/dsp-presets");
        // The registered services are members of the fixture, so the destructor has to reset the
        // core before they are destroyed.
        core().add<main_thread_queue>(service_ptr_t<main_thread_queue>(&queue));
        core().add<popup_message_v3>(service_ptr_t<popup_message_v3>(&popup));
        core().add<dsp_entry>(service_ptr_t<dsp_entry>(&echo));
        core().add<dsp_entry>(service_ptr_t<dsp_entry>(&gain));
        core().add<dsp_entry>(service_ptr_t<dsp_entry>(&eq));
        // Starts from an empty saved order, so the available list comes sorted by name unless a
        // test stores an order before open().
        tlyn::dsp_available_order().set({});
        g_commands.clear();
        host = ui::CreateDialogParam(reinterpret_cast<ui::HINSTANCE>(&tag), kHost, nullptr, host_proc, 0);
    }
    ~DspChainEditor() override {
        // The windows go first, taking the embedded editor with them, while the services it uses
        // are still registered.
        ui::DestroyWindow(host);
        core().reset();
    }

    void open(const dsp_chain_config& chain) {
        // The chain editor is made by the manager as a child of the host, the way a preferences
        // page would embed it.
        editor = ui::detail::to_hwnd(
            manager.configure_embedded(chain, ui::detail::to_handle(host), kEditorId, false));
        ASSERT_NE(editor, nullptr);
        ui::ShowWindow(editor, ui::SW_SHOW);
        drv.use(editor);
        drv.pump();
        // Drops whatever arrived while the editor was being created, so notices() counts just what
        // the test itself causes.
        g_commands.clear();
    }
    // The flag picks the list: true for the active chain, false for the installed DSPs. The result
    // is dereferenced unchecked, so open() must have succeeded.
    CListControlOwnerData& active() { return *tlyn::dsp_chain_editor_list(editor, true); }
    CListControlOwnerData& available() { return *tlyn::dsp_chain_editor_list(editor, false); }

    static std::vector<std::string> names(CListControlOwnerData& list) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < list.GetItemCount(); ++i) {
            std::string text;
            list.GetSubItemText(i, 0, text);
            out.push_back(text);
        }
        return out;
    }
    // Row numbers come out in ascending order, whatever order the rows were clicked in.
    static std::vector<std::size_t> selected(CListControlOwnerData& list) {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < list.GetItemCount(); ++i)
            if (list.IsItemSelected(i)) out.push_back(i);
        return out;
    }
    // The middle of the cell, in the coordinates of the list's own window, as the driver's mouse
    // calls take it.
    ui::POINT cell_point(CListControlOwnerData& list, std::size_t row, std::size_t column) {
        const ui::RECT rc = list.GetSubItemRect(row, column);
        return {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    }
    // The first pump delivers the click, run_all() performs the work the click left in the held
    // queue, and the second pump handles the messages that work produced. Without the middle step,
    // a configuration or an added item would still be pending when the test looks.
    void click_cell(CListControlOwnerData& list, std::size_t row, std::size_t column, bool ctrl = false) {
        const ui::POINT at = cell_point(list, row, column);
        if (ctrl) drv.key_down(ui::VK_CONTROL);
        drv.mouse_move(list.m_hWnd, at.x, at.y);
        drv.mouse_down();
        drv.mouse_up();
        if (ctrl) drv.key_up(ui::VK_CONTROL);
        drv.pump();
        queue.run_all();
        drv.pump();
    }
    // Two clicks on one cell with no driver time passing in between count as a double click. Tests
    // that press again on a row they have just clicked call advance() first to avoid that.
    void double_click(CListControlOwnerData& list, std::size_t row) {
        click_cell(list, row, 0);
        click_cell(list, row, 0);
    }
    dsp_chain_config_impl retrieved(int with_names = 1) {
        dsp_chain_config_impl out;
        // SendMessage returns after the editor has handled the message, so a pointer to a local is
        // enough and out is filled when the call comes back.
        ui::SendMessage(editor, tlyn::dsp_editor_retrieve, static_cast<ui::WPARAM>(with_names),
                        reinterpret_cast<ui::LPARAM>(&out));
        return out;
    }
    // The data bytes in chain order. They tell apart items that names() cannot, such as two Echo
    // rows with different settings.
    std::vector<uint8_t> values() {
        std::vector<uint8_t> out;
        const auto chain = retrieved();
        for (std::size_t i = 0; i < chain.get_count(); ++i)
            out.push_back(value_of(chain.get_item(i)));
        return out;
    }
    bool enabled(int id) { return ui::IsWindowEnabled(ui::GetDlgItem(editor, id)) != 0; }
    // The order is load, save, delete, so {false, true, false} means that just saving is possible.
    std::vector<bool> buttons() {
        return {enabled(r::dsp_preset_load), enabled(r::dsp_preset_save), enabled(r::dsp_preset_delete)};
    }
    void type_name(const std::string& text) {
        drv.type(r::dsp_preset_name, text);
        drv.pump();
    }
    // The editor's notices to its parent since the last look.
    std::size_t notices() {
        // Pumped first, so that posted notices are counted too.
        drv.pump();
        std::size_t n = 0;
        for (const auto& [wparam, lparam] : g_commands) {
            EXPECT_EQ(wparam, kEditorId);
            EXPECT_EQ(reinterpret_cast<ui::HWND>(lparam), editor);
            ++n;
        }
        // Clearing makes each call report what came since the previous one. Some tests call it
        // just for this, to discard earlier notices.
        g_commands.clear();
        return n;
    }

    // Declared first, so it is built before the manager, which takes the folder from it, and
    // destroyed after it.
    scope env;
    ui::test::Driver drv;
    // Holds calls posted to the main thread until run_all(), which lets a test decide when they
    // happen.
    service_impl_single_t<tam_testing::held_queue> queue;
    service_impl_single_t<scripted_popup> popup;
    service_impl_single_t<test_entry> echo{ECHO, "Echo", true};
    service_impl_single_t<test_entry> gain{GAIN, "Gain", false};
    service_impl_single_t<preset_entry> eq;
    service_impl_single_t<tlyn::dsp_config_manager_impl> manager{env.folder};
    ui::HWND host = nullptr;
    ui::HWND editor = nullptr;
};

// The items are added without names. Tests that need a stored name, as for a missing DSP, add that
// item themselves.
dsp_chain_config_impl chain_of(std::initializer_list<dsp_preset> presets) {
    dsp_chain_config_impl chain;
    for (const auto& p : presets)
        chain.add_item(p);
    return chain;
}

TEST_F(DspChainEditor, ListsTheChainAndTheInstalledDspsWithTheirReadyMadePresets) {
    // Covers three kinds of row: an installed DSP, a missing one with a stored name, and a missing
    // one whose empty name leaves just the GUID in the text.
    dsp_chain_config_impl chain = chain_of({preset_of(ECHO, 5)});
    chain.add_item(preset_of(GONE, 1), "Old reverb");
    chain.add_item(preset_of(make_guid(0x3FE), 1), "");
    open(chain);
    EXPECT_EQ(names(active()),
              (std::vector<std::string>{
                  "Echo", "missing DSP: Old reverb - " + std::string(zcl::guid_to_text(GONE).c_str()),
                  "missing DSP: " + std::string(zcl::guid_to_text(make_guid(0x3FE)).c_str())}));
    std::string cell;
    // In the active list, column 0 is the name, column 1 the configure cell and column 2 the
    // remove cell. Echo is configurable and shows "...", while the missing DSP shows an empty
    // cell.
    active().GetSubItemText(0, 1, cell);
    EXPECT_EQ(cell, "...");
    active().GetSubItemText(1, 1, cell);
    EXPECT_EQ(cell, "");
    // Without a configure cell the name reaches the remove cell.
    EXPECT_EQ(active().GetSubItemRect(1, 0).right, active().GetSubItemRect(0, 1).right);
    // Echo's name has to stop before its configure cell, so that the two can be clicked
    // separately.
    EXPECT_LT(active().GetSubItemRect(0, 0).right, active().GetSubItemRect(0, 1).right);
    // New DSPs come sorted by name, the ready-made presets in place of their entry.
    EXPECT_EQ(names(available()),
              (std::vector<std::string>{"Echo", "Equalizer: bass", "Equalizer: treble", "Gain"}));
    // The order is kept per DSP, not per row: EQ appears once although its presets fill two rows.
    EXPECT_EQ(tlyn::dsp_available_order().get(), (std::vector<GUID>{ECHO, EQ, GAIN}));
    EXPECT_EQ(drv.accessible_tree(active().m_hWnd).name, "Active DSPs");
    EXPECT_EQ(drv.accessible_tree(available().m_hWnd).name, "Available DSPs");
    drv.lint_layout();
}

TEST_F(DspChainEditor, ANewlyInstalledDspIsListedFirstBeforeTheSavedOrder) {
    // EQ is left out of the saved order on purpose, which makes it the newly installed one. Its
    // two preset rows come first, and opening alone writes the completed order back.
    tlyn::dsp_available_order().set({GAIN, ECHO});
    open(dsp_chain_config_impl());
    EXPECT_EQ(names(available()),
              (std::vector<std::string>{"Equalizer: bass", "Equalizer: treble", "Gain", "Echo"}));
    EXPECT_EQ(tlyn::dsp_available_order().get(), (std::vector<GUID>{EQ, GAIN, ECHO}));
}

TEST_F(DspChainEditor, PresetButtonsFollowTheTypedName) {
    open(dsp_chain_config_impl());
    EXPECT_EQ(drv.rows(r::dsp_preset_name), std::vector<std::string>{});
    EXPECT_EQ(buttons(), (std::vector<bool>{false, false, false}));
    type_name("Party");
    // The name matches no stored preset, so there is nothing to load or delete, but it can be
    // saved.
    EXPECT_EQ(buttons(), (std::vector<bool>{false, true, false}));
}

TEST_F(DspChainEditor, SavingANewNameAddsAndSelectsIt) {
    open(chain_of({preset_of(ECHO, 5)}));
    type_name("Party");
    drv.click(r::dsp_preset_save);
    drv.pump();
    EXPECT_TRUE(popup.asked.empty());
    EXPECT_EQ(drv.rows(r::dsp_preset_name), std::vector<std::string>{"Party"});
    EXPECT_EQ(drv.text(r::dsp_preset_name), "Party");
    EXPECT_EQ(buttons(), (std::vector<bool>{true, true, true}));
    // Reads the file back from disk, so the check covers what was written and not just what the
    // name list shows.
    const auto saved =
        tlyn::importDSP((env.folder + "/dsp-presets/Party.tlyn-dsp").c_str(), tamberlyne_io::g_abort_dummy);
    EXPECT_TRUE(saved.equals(chain_of({preset_of(ECHO, 5)})));
    EXPECT_EQ(notices(), 0u); // the chain did not change
}

TEST_F(DspChainEditor, SavingAnExistingNameAsksAndNoLeavesTheFile) {
    // The file holds GAIN 9 and is written before open(), so the editor finds it when it fills the
    // name list. The chain on screen holds ECHO 5, which makes an overwrite visible.
    tlyn::exportDSP((env.folder + "/dsp-presets/Party.tlyn-dsp").c_str(), chain_of({preset_of(GAIN, 9)}));
    open(chain_of({preset_of(ECHO, 5)}));
    drv.select(r::dsp_preset_name, "Party");
    drv.pump();
    EXPECT_EQ(buttons(), (std::vector<bool>{true, true, true}));
    const std::string path = env.folder + "/dsp-presets/Party.tlyn-dsp";
    const std::string before = file_content(path);
    // The first answer refuses. The question must have been asked once and the file must stay the
    // same byte for byte.
    popup.answers = {popup_message_v3::buttonNo};
    drv.click(r::dsp_preset_save);
    ASSERT_EQ(popup.asked.size(), 1u);
    EXPECT_EQ(
        popup.asked[0],
        "Preset already exists: DSP configuration preset named \"Party\" already exists. Overwrite it?");
    EXPECT_EQ(file_content(path), before);
    popup.answers = {popup_message_v3::buttonYes};
    drv.click(r::dsp_preset_save);
    EXPECT_TRUE(
        tlyn::importDSP(path.c_str(), tamberlyne_io::g_abort_dummy).equals(chain_of({preset_of(ECHO, 5)})));
    // Overwriting replaces the preset's content and must not add the name a second time.
    EXPECT_EQ(drv.rows(r::dsp_preset_name), std::vector<std::string>{"Party"});
}

TEST_F(DspChainEditor, LoadReplacesTheChainAndDeleteAsksFirst) {
    tlyn::exportDSP((env.folder + "/dsp-presets/Party.tlyn-dsp").c_str(), chain_of({preset_of(GAIN, 9)}));
    open(chain_of({preset_of(ECHO, 5)}));
    drv.select(r::dsp_preset_name, "Party");
    drv.pump();
    drv.click(r::dsp_preset_load);
    EXPECT_EQ(names(active()), std::vector<std::string>{"Gain"});
    // Loading a preset replaces the chain by a user action, so the host is told once.
    EXPECT_EQ(notices(), 1u);

    popup.answers = {popup_message_v3::buttonNo};
    drv.click(r::dsp_preset_delete);
    EXPECT_TRUE(std::filesystem::exists(env.folder + "/dsp-presets/Party.tlyn-dsp"));
    popup.answers = {popup_message_v3::buttonYes};
    drv.click(r::dsp_preset_delete);
    EXPECT_EQ(popup.asked.back(), "Confirm preset deletion: The preset \"Party\" will be deleted. Continue?");
    EXPECT_FALSE(std::filesystem::exists(env.folder + "/dsp-presets/Party.tlyn-dsp"));
    EXPECT_EQ(drv.rows(r::dsp_preset_name), std::vector<std::string>{});
    // The deleted name stays in the edit field. It now matches no preset, so the buttons are back
    // in the state of a freshly typed name.
    EXPECT_EQ(buttons(), (std::vector<bool>{false, true, false}));
}

TEST_F(DspChainEditor, LoadOfAnUnknownNameBeeps) {
    open(dsp_chain_config_impl());
    type_name("Nothing");
    ui::detail::reset_beeps();
    // The command is sent straight to the editor, because the load button is disabled for an
    // unknown name and a real click would not get through.
    ui::SendMessage(editor, ui::WM_COMMAND, ui::MAKEWPARAM(r::dsp_preset_load, ui::BN_CLICKED),
                    reinterpret_cast<ui::LPARAM>(ui::GetDlgItem(editor, r::dsp_preset_load)));
    EXPECT_EQ(ui::detail::beep_count(), 1);
}

TEST_F(DspChainEditor, RemovingADspAndAddingItAgainRestoresItsSettings) {
    open(chain_of({preset_of(ECHO, 42), preset_of(GAIN, 7)}));
    click_cell(active(), 0, 2); // the remove cell
    EXPECT_EQ(names(active()), std::vector<std::string>{"Gain"});
    EXPECT_EQ(notices(), 1u);
    click_cell(available(), 0, 1); // Echo's add cell
    // Echo comes back at the end of the chain with 42, the value it had when it was removed, and
    // not with its default of 1.
    EXPECT_EQ(values(), (std::vector<uint8_t>{7, 42}));
    EXPECT_EQ(notices(), 1u);
    // A DSP never removed comes with its default; a ready-made preset with its own.
    click_cell(available(), 1, 1);
    // Row 1 is "Equalizer: bass", whose own byte is 10, while the entry's default would be 0.
    EXPECT_EQ(values(), (std::vector<uint8_t>{7, 42, 10}));
}

TEST_F(DspChainEditor, AMissingDspBeepsOnConfigureAndCanBeMovedAndRemoved) {
    dsp_chain_config_impl chain = chain_of({preset_of(ECHO, 1)});
    chain.add_item(preset_of(GONE, 2), "Old reverb");
    open(chain);
    click_cell(active(), 1, 0);
    // The click before this selects the row and may have its own effects; the count starts after
    // it.
    ui::detail::reset_beeps();
    // Enter asks to configure the selected row. Nothing installed can do that for a missing DSP,
    // hence one beep and no dialog.
    drv.key("Enter");
    queue.run_all();
    EXPECT_EQ(ui::detail::beep_count(), 1);
    EXPECT_FALSE(echo.editing.is_valid());
    drv.key("Ctrl+Shift+Up");
    EXPECT_EQ(values(), (std::vector<uint8_t>{2, 1}));
    // The stored name has to move along with its item, since no installed entry can supply it
    // again.
    EXPECT_EQ(retrieved(1).get_name(0), std::string("Old reverb"));
    EXPECT_EQ(notices(), 1u);
    drv.key("Delete");
    EXPECT_EQ(values(), std::vector<uint8_t>{1});
    EXPECT_EQ(notices(), 1u);
}

TEST_F(DspChainEditor, LiveConfigurationReportsEachChangeAndCancelRestoresTheStart) {
    open(chain_of({preset_of(ECHO, 5)}));
    double_click(active(), 0);
    ASSERT_TRUE(echo.editing.is_valid());
    EXPECT_EQ(value_of(echo.started_with), 5);
    // Discards earlier notices, so the counts below belong to the live edits alone.
    notices();
    // The popup that holds the editor waits for the dialog.
    EXPECT_FALSE(ui::IsWindowEnabled(host));
    // A second request while one dialog is open beeps.
    ui::detail::reset_beeps();
    // Sent directly to the list window, because the host is disabled while the configuration is
    // open and would not take user input.
    ui::SendMessage(active().m_hWnd, ui::WM_KEYDOWN, ui::VK_RETURN, 0);
    drv.pump();
    queue.run_all();
    EXPECT_EQ(ui::detail::beep_count(), 1);

    // Plays the part of the open dialog reporting an edit. The chain changes at once, without
    // waiting for OK.
    echo.editing->set_preset(preset_of(ECHO, 6));
    EXPECT_EQ(values(), std::vector<uint8_t>{6});
    EXPECT_EQ(notices(), 1u);
    echo.editing->set_preset(preset_of(ECHO, 6)); // the same again: no change
    EXPECT_EQ(notices(), 0u);
    // false means cancelled: the chain returns from 6 to the 5 it started with, which is a change
    // and is reported as one.
    echo.editing->dsp_dialog_done(false);
    EXPECT_EQ(values(), std::vector<uint8_t>{5});
    EXPECT_EQ(notices(), 1u);
    EXPECT_TRUE(ui::IsWindowEnabled(host));
}

TEST_F(DspChainEditor, OkInTheLiveConfigurationKeepsTheLastReport) {
    open(chain_of({preset_of(ECHO, 5)}));
    click_cell(active(), 0, 1); // the configure cell
    ASSERT_TRUE(echo.editing.is_valid());
    echo.editing->set_preset(preset_of(ECHO, 8));
    echo.editing->set_preset(preset_of(ECHO, 9));
    echo.editing->dsp_dialog_done(true);
    // The 9 is the later of the two reports; accepting neither goes back to 5 nor stops at 8.
    EXPECT_EQ(values(), std::vector<uint8_t>{9});
    // Reports after the end change nothing.
    echo.editing->set_preset(preset_of(ECHO, 1));
    EXPECT_EQ(values(), std::vector<uint8_t>{9});
}

TEST_F(DspChainEditor, AReportArrivingAfterTheEditorWentChangesNothing) {
    open(chain_of({preset_of(ECHO, 5)}));
    click_cell(active(), 0, 1);
    ASSERT_TRUE(echo.editing.is_valid());
    // The test still holds the callback, as a real configuration dialog would, so the calls below
    // reach an object whose editor window no longer exists.
    ui::DestroyWindow(editor);
    echo.editing->set_preset(preset_of(ECHO, 8));
    echo.editing->dsp_dialog_done(false);
    // There is no chain left to look at. The test passes when both late calls return without a
    // crash.
    SUCCEED();
}

TEST_F(DspChainEditor, DraggingTwoChainItemsOntoTheAvailableListRemovesAndSelectsThem) {
    open(chain_of({preset_of(ECHO, 1), preset_of(GAIN, 2), preset_of(ECHO, 3)}));
    click_cell(active(), 0, 0);
    // Ctrl adds the second row to the selection, so the drag carries both items.
    click_cell(active(), 1, 0, true);
    ASSERT_EQ(selected(active()), (std::vector<std::size_t>{0, 1}));
    notices();
    drv.drag(active().m_hWnd, cell_point(active(), 0, 0), available().m_hWnd, {40, 40});
    drv.pump();
    EXPECT_EQ(values(), std::vector<uint8_t>{3});
    // The removed items' DSPs are selected where they live in the available list: Echo is row 0
    // and Gain is row 3.
    EXPECT_EQ(selected(available()), (std::vector<std::size_t>{0, 3})); // Echo and Gain
    EXPECT_EQ(notices(), 1u);
}

TEST_F(DspChainEditor, DraggingAvailableRowsInsertsThemAtTheDropPlace) {
    open(chain_of({preset_of(GAIN, 2), preset_of(GAIN, 3)}));
    click_cell(available(), 1, 0);
    click_cell(available(), 2, 0, true);
    const ui::RECT second = active().GetSubItemRect(1, 0);
    // The drop point is one pixel below the top edge of the second row, which means insertion
    // before it. The bytes 10 and 20 land between 2 and 3.
    drv.drag(available().m_hWnd, cell_point(available(), 1, 0), active().m_hWnd,
             {second.left + 10, second.top + 1});
    drv.pump();
    EXPECT_EQ(values(), (std::vector<uint8_t>{2, 10, 20, 3}));
    EXPECT_EQ(selected(active()), (std::vector<std::size_t>{1, 2}));
    // Dragging out of the available list copies: its four rows are still there.
    EXPECT_EQ(names(available()).size(), 4u);
}

TEST_F(DspChainEditor, DraggingInsideAListReordersIt) {
    open(chain_of({preset_of(ECHO, 1), preset_of(GAIN, 2), preset_of(ECHO, 3)}));
    click_cell(active(), 0, 0);
    notices();
    drv.advance(1000); // a press now is no double click
    const ui::RECT last = active().GetSubItemRect(2, 0);
    // The bottom pixel of the last row means insertion after it, so the chain 1, 2, 3 becomes 2,
    // 3, 1.
    drv.drag(active().m_hWnd, cell_point(active(), 0, 0), active().m_hWnd, {last.left + 10, last.bottom - 1});
    drv.pump();
    EXPECT_EQ(values(), (std::vector<uint8_t>{2, 3, 1}));
    EXPECT_EQ(notices(), 1u);
    // The installed DSPs keep the order the user drags them into.
    click_cell(available(), 3, 0); // Gain
    EXPECT_EQ(selected(available()), std::vector<std::size_t>{3});
    drv.advance(1000);
    const ui::RECT first = available().GetSubItemRect(0, 0);
    // A quarter of the way down the first row still lies in its upper half, so Gain is placed
    // before Echo.
    drv.drag(available().m_hWnd, cell_point(available(), 3, 0), available().m_hWnd,
             {first.left + 10, first.top + (first.bottom - first.top) / 4});
    drv.pump();
    EXPECT_EQ(names(available()).front(), "Gain");
    // The new order is stored at once, and EQ is listed once for its two rows.
    EXPECT_EQ(tlyn::dsp_available_order().get(), (std::vector<GUID>{GAIN, ECHO, EQ}));
}

TEST_F(DspChainEditor, RetrieveAndChangeMessages) {
    dsp_chain_config_impl chain = chain_of({preset_of(ECHO, 1)});
    chain.add_item(preset_of(GONE, 2), "Old reverb");
    open(chain);
    // Retrieving with 0 leaves the names out but keeps both items, and retrieving with 1 includes
    // them.
    const auto generic = retrieved(0);
    ASSERT_EQ(generic.get_count(), 2u);
    EXPECT_STREQ(generic.get_name(1), "");
    const auto named = retrieved(1);
    EXPECT_STREQ(named.get_name(1), "Old reverb");
    const auto changed = chain_of({preset_of(GAIN, 4)});
    ui::SendMessage(editor, tlyn::dsp_editor_change, 0, reinterpret_cast<ui::LPARAM>(&changed));
    EXPECT_EQ(names(active()), std::vector<std::string>{"Gain"});
    // A change that comes from the program is not reported back; notices are for edits made in the
    // editor.
    EXPECT_EQ(notices(), 0u);
    // The manager's own calls go the same way.
    dsp_chain_config_impl out;
    manager.retrieve_embedded(ui::detail::to_handle(editor), out);
    EXPECT_TRUE(out.equals(changed));
    manager.change_embedded(ui::detail::to_handle(editor), chain_of({preset_of(ECHO, 3)}));
    EXPECT_EQ(values(), std::vector<uint8_t>{3});
}

TEST_F(DspChainEditor, ContextMenusOfTheTwoLists) {
    open(chain_of({preset_of(ECHO, 1), preset_of(GAIN, 2)}));
    click_cell(active(), 0, 0);
    // The handler is set up before the message is sent, because the menu opens and is answered
    // while SendMessage is still running.
    drv.expect_menu([](ui::test::Menu& menu) {
        const auto items = menu.items();
        ASSERT_GE(items.size(), 5u);
        EXPECT_EQ(items[0].text, "Configure \"Echo\"");
        EXPECT_TRUE(items[1].separator);
        EXPECT_EQ(items[2].text, "Remove \"Echo\"");
        // Echo is the first of two items, so it can move down but not up.
        EXPECT_TRUE(items[3].grayed); // up
        EXPECT_FALSE(items[4].grayed);
        menu.choose("Move down");
    });
    // An lparam of -1 is how Windows marks a context menu opened from the keyboard, without a
    // mouse position.
    ui::SendMessage(editor, ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(active().m_hWnd),
                    static_cast<ui::LPARAM>(-1));
    drv.pump();
    EXPECT_EQ(values(), (std::vector<uint8_t>{2, 1}));

    // The editor reads the order when it opens, so the new one is stored first and the editor is
    // then closed and opened again.
    tlyn::dsp_available_order().set({GAIN, ECHO, EQ});
    ui::DestroyWindow(editor);
    open(dsp_chain_config_impl());
    EXPECT_EQ(names(available()).front(), "Gain");
    click_cell(available(), 0, 0);
    drv.expect_menu([](ui::test::Menu& menu) { menu.choose("Sort alphabetically"); });
    ui::SendMessage(editor, ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(available().m_hWnd),
                    static_cast<ui::LPARAM>(-1));
    drv.pump();
    EXPECT_EQ(names(available()),
              (std::vector<std::string>{"Echo", "Equalizer: bass", "Equalizer: treble", "Gain"}));
    // Sorting rewrites the stored order as well, so it will hold the next time an editor opens.
    EXPECT_EQ(tlyn::dsp_available_order().get(), (std::vector<GUID>{ECHO, EQ, GAIN}));
}

TEST_F(DspChainEditor, DisablingTheEditorDisablesEveryChildAndEnablingKeepsButtonRules) {
    open(dsp_chain_config_impl());
    ui::EnableWindow(editor, ui::FALSE);
    EXPECT_FALSE(ui::IsWindowEnabled(active().m_hWnd));
    EXPECT_FALSE(enabled(r::dsp_preset_name));
    ui::EnableWindow(editor, ui::TRUE);
    EXPECT_TRUE(ui::IsWindowEnabled(active().m_hWnd));
    // Enabling the editor must not simply enable all children: with no name typed, the three
    // preset buttons stay disabled.
    EXPECT_EQ(buttons(), (std::vector<bool>{false, false, false}));
}

TEST_F(DspChainEditor, SettingsDialogOkCopiesTheChainAndCancelLeavesIt) {
    struct answer {
        const char* name;
        int button;
        bool accepted;
        std::vector<uint8_t> after;
    };
    for (const answer& c :
         {answer{"OK", ui::IDOK, true, {1, 10}}, answer{"Cancel", ui::IDCANCEL, false, {1}}}) {
        SCOPED_TRACE(c.name);
        // Each round starts from a new chain with one Echo, so the result of OK cannot leak into
        // the Cancel case.
        dsp_chain_config_impl chain = chain_of({preset_of(ECHO, 1)});
        // Set up in advance, because configure_popup() does not return until the modal dialog has
        // been closed.
        drv.expect_modal(r::dsp_settings_dialog, [&](ui::test::Driver& d) {
            EXPECT_EQ(d.title(), "DSP settings - Main");
            ui::HWND inner = ui::GetDlgItem(d.current(), 123);
            ASSERT_NE(inner, nullptr);
            ui::RECT ok, box;
            ui::GetWindowRect(ui::GetDlgItem(d.current(), ui::IDOK), &ok);
            ui::GetWindowRect(inner, &box);
            EXPECT_LT(box.bottom, ok.top);
            auto* list = tlyn::dsp_chain_editor_list(inner, false);
            // Row 1 is "Equalizer: bass", and Enter adds it with its byte 10. Both rounds make
            // this edit; after OK the caller's chain reads 1, 10, after Cancel still 1.
            list->SelectSingle(1);
            ui::SendMessage(list->m_hWnd, ui::WM_KEYDOWN, ui::VK_RETURN, 0);
            d.click(c.button);
        });
        EXPECT_EQ(manager.configure_popup(chain, ui::detail::to_handle(host), "Main"), c.accepted);
        std::vector<uint8_t> got;
        for (std::size_t i = 0; i < chain.get_count(); ++i)
            got.push_back(value_of(chain.get_item(i)));
        EXPECT_EQ(got, c.after);
    }
}

TEST_F(DspChainEditor, UiPreferencesPagesDemo) {
    open(chain_of({preset_of(ECHO, 5), preset_of(GAIN, 2), preset_of(ECHO, 7)}));
    click_cell(active(), 2, 1); // the third item is being configured
    ASSERT_TRUE(echo.editing.is_valid());
    // The driver moves from the editor to the host, so the layout check and the snapshot take in
    // the surrounding dialog too.
    drv.use(host);
    drv.lint_layout();
    drv.snapshot(nullptr, "UiDspChainEditor");
    // Ends the open configuration, which enables the host again before it becomes the owner of the
    // settings dialog.
    echo.editing->dsp_dialog_done(true);

    dsp_chain_config_impl chain = chain_of({preset_of(GAIN, 2)});
    drv.expect_modal(r::dsp_settings_dialog, [](ui::test::Driver& d) {
        d.lint_layout();
        d.snapshot(d.current(), "UiDspSettingsDialog");
        d.click(ui::IDCANCEL);
    });
    EXPECT_FALSE(manager.configure_popup(chain, ui::detail::to_handle(host), "Main"));
}

} // namespace
