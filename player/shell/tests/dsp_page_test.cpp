// The DSP Manager page with the real DSP manager in a temporary profile and a
// test editor that speaks the embedded editor's messages: every edit reaches
// the chain file, the page is changed only while the chain differs from the
// one it found, and closing without Apply puts that chain back.
#include "player/shell/preferences/dsp_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/filesystems/local_filesystem.h"
#include "player/playback/dsp/dsp_config_manager_impl.h"
#include "player/shell/res/playback_page_dialogs.h"
#include "player/shell/tests/support/page_host.h"
#include "player/shell/tests/support/shell_env.h"
#include "sdk/playback/dsp_chain_config.h"

using namespace tlyn_shell;
using namespace shell_test;
using namespace preferences_state;
namespace r = tlyn_shell::res;

namespace {

constexpr GUID echo = {0x30000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID gain = {0x30000002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};

dsp_preset preset_of(const GUID& owner, uint8_t value) {
    return dsp_preset(owner, &value, 1);
}

// Each test editor's chain, by window.
std::map<ui::HWND, dsp_chain_config_impl>& editor_chains() {
    // The map lives as long as the process and is shared by every test here, so an entry has to go
    // when its window goes. It is built on the first call.
    static std::map<ui::HWND, dsp_chain_config_impl> chains;
    return chains;
}

// Both messages carry a chain pointer in lparam: a read copies this window's chain out through it,
// a replace copies the pointed-to chain in. A read with another wparam gets the default handling.
ui::LRESULT test_editor_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    if (msg == dsp_editor_read && wparam == 1) {
        reinterpret_cast<dsp_chain_config*>(lparam)->copy_from(editor_chains()[hwnd]);
        return 0;
    }
    if (msg == dsp_editor_replace) {
        editor_chains()[hwnd] = *reinterpret_cast<const dsp_chain_config*>(lparam);
        return 0;
    }
    // Without this, a later window that got the same handle value could start with the old chain.
    // There is no return here, so the default handling still follows.
    if (msg == ui::WM_NCDESTROY) editor_chains().erase(hwnd);
    return ui::DefWindowProc(hwnd, msg, wparam, lparam);
}

// The real manager, with the test editor embedded in place of its own.
class manager_with_test_editor : public tlyn::dsp_config_manager_impl {
public:
    using dsp_config_manager_impl::dsp_config_manager_impl;
    // The control id is passed through the menu argument, as child windows take it. The page can
    // then tell the editor's WM_COMMAND notices by that id.
    platform::window_handle configure_embedded(const dsp_chain_config& chain,
                                               const platform::window_handle& parent, int id, bool) override {
        ui::WNDCLASS wc;
        wc.lpfnWndProc = &test_editor_proc;
        wc.lpszClassName = "test dsp editor";
        ui::RegisterClass(&wc);
        ui::HWND editor = ui::CreateWindowEx(0, wc.lpszClassName, "", ui::WS_CHILD, 0, 0, 200, 100,
                                             ui::detail::to_hwnd(parent), reinterpret_cast<ui::HMENU>(id),
                                             nullptr, nullptr);
        // The handle is the key, so the chain can be stored only once the window exists.
        editor_chains()[editor] = chain;
        last_editor = editor;
        return ui::detail::to_handle(editor);
    }
    // The handle stays here after its window is destroyed, so use it only while the page is open.
    ui::HWND last_editor = nullptr;
};

class DspPage : public ::testing::Test {
protected:
    // The body runs after all members are built, so the environment and the manager both exist
    // when the manager is registered.
    DspPage() {
        env.api.add<tamberlyne_io::filesystem>(tamberlyne_io::local_filesystem_get());
        env.api.add<dsp_config_manager>(&manager);
    }
    // A test that closed the page itself runs the first two steps a second time here. The page
    // reference is dropped before its host closes.
    ~DspPage() override {
        page.release();
        host.close();
        // The manager goes before the registry that points to it.
        env.api.clear_class(dsp_config_manager::class_guid);
    }

    void open() { page = host.open(service); }
    // The user's edit in the editor: its chain, then the notice.
    void edit(std::initializer_list<dsp_preset> presets) {
        // The new chain is stored before the notice goes out, because the page may read it back
        // while handling the notice. SendMessage returns after the parent has handled it, so a
        // test can check the page state on the next line.
        dsp_chain_config_impl chain;
        for (const auto& p : presets)
            chain.add_item(p);
        editor_chains()[manager.last_editor] = chain;
        ui::SendMessage(ui::GetParent(manager.last_editor), ui::WM_COMMAND,
                        ui::MAKEWPARAM(r::dsp_page_editor, 0),
                        reinterpret_cast<ui::LPARAM>(manager.last_editor));
    }
    // Counts what the manager holds, not what the editor shows, so a test sees whether an edit
    // really got through.
    std::size_t active_count() {
        dsp_chain_config_impl chain;
        manager.get_chain(chain);
        return chain.get_count();
    }
    std::filesystem::file_time_type chain_file_time() {
        return std::filesystem::last_write_time(std::filesystem::path(env.folder) / "config.tlyn-dsp");
    }
    std::uintmax_t chain_file_size() {
        return std::filesystem::file_size(std::filesystem::path(env.folder) / "config.tlyn-dsp");
    }
    // Call this before open(): the page compares later edits with the chain it finds on opening. A
    // test that skips it starts with an empty chain.
    void start_with(std::initializer_list<dsp_preset> presets) {
        dsp_chain_config_impl chain;
        for (const auto& p : presets)
            chain.add_item(p);
        manager.set_chain(chain);
    }

    // The order matters: the manager is built from env.folder and the host from drv, and
    // destruction runs the other way, so the manager goes before env.
    shell_env env;
    service_impl_single_t<manager_with_test_editor> manager{env.folder};
    ui::test::Driver drv;
    page_host host{drv};
    service_impl_single_t<dsp_page_service> service;
    service_ptr_t<preferences_page_instance> page;
};

// The state of a page with nothing to apply; tests add the changed flag to it.
constexpr uint32_t clean = resettable | dark_mode_supported;

TEST_F(DspPage, EditsReachTheChainFileAndEditingBackClearsChanged) {
    start_with({preset_of(echo, 1)});
    open();
    const auto size_before = chain_file_size();
    edit({preset_of(echo, 1), preset_of(gain, 2)});
    EXPECT_EQ(page->get_state(), clean | changed);
    EXPECT_EQ(active_count(), 2u);
    EXPECT_GT(chain_file_size(), size_before);
    // The same single preset as at the start, so the page must compare chains and not merely note
    // that an edit took place.
    edit({preset_of(echo, 1)});
    EXPECT_EQ(page->get_state(), clean);
    EXPECT_EQ(active_count(), 1u);
    EXPECT_EQ(chain_file_size(), size_before);
    // One call for becoming changed and one for becoming unchanged again.
    EXPECT_EQ(host.callback->calls, 2);
}

TEST_F(DspPage, ResetOnAnEmptyStartLeavesThePageUnchanged) {
    open();
    page->reset();
    EXPECT_EQ(page->get_state(), clean);
    // Emptying an already empty chain makes no difference to the starting one, so there is nothing
    // to report.
    EXPECT_EQ(host.callback->calls, 0);
}

TEST_F(DspPage, ResetOnAChainMarksChangedAndClosingUnappliedRestoresTheChain) {
    start_with({preset_of(echo, 1), preset_of(gain, 3)});
    open();
    page->reset();
    EXPECT_EQ(page->get_state(), clean | changed);
    EXPECT_EQ(active_count(), 0u);
    // The reset has to reach the editor window as well as the manager, or the two would show
    // different chains.
    EXPECT_EQ(editor_chains()[manager.last_editor].get_count(), 0u);
    page.release();
    host.close();
    // There was no apply(), so the two presets found on opening are active again.
    EXPECT_EQ(active_count(), 2u);

    // What a new run reads from the file is the chain put back.
    service_impl_single_t<tlyn::dsp_config_manager_impl> fresh{env.folder};
    dsp_chain_config_impl stored;
    fresh.get_chain(stored);
    EXPECT_EQ(stored.get_count(), 2u);
}

TEST_F(DspPage, ApplyThenCloseKeepsTheEdit) {
    start_with({preset_of(echo, 1)});
    open();
    edit({preset_of(gain, 5)});
    page->apply();
    EXPECT_EQ(page->get_state(), clean);
    page.release();
    host.close();
    dsp_chain_config_impl chain;
    manager.get_chain(chain);
    ASSERT_EQ(chain.get_count(), 1u);
    // The count is 1 before and after the edit, so the owner is what tells the kept gain from the
    // original echo.
    EXPECT_EQ(chain.get_item(0).get_owner(), gain);
}

TEST_F(DspPage, TheLiveTokenIsHeldWhileThePageShows) {
    open();
    EXPECT_TRUE(manager.is_live_dsp_active());
    ui::HWND window = ui::detail::to_hwnd(page->get_wnd());
    ui::ShowWindow(window, ui::SW_HIDE);
    // Pumping lets pending window messages run before the token is checked.
    drv.pump();
    EXPECT_FALSE(manager.is_live_dsp_active());
    ui::ShowWindow(window, ui::SW_SHOW);
    drv.pump();
    EXPECT_TRUE(manager.is_live_dsp_active());
    // The page is showing again at this point, so it is the closing that must give the token up,
    // not an earlier hide.
    page.release();
    host.close();
    EXPECT_FALSE(manager.is_live_dsp_active());
}

} // namespace

namespace {

// The page around the test editor, written as UiDspManagerPage.png.
using UiPlaybackPagesDemoDsp = DspPage;

// The fixture name is an alias of DspPage, so the setup is the same but the test is listed under a
// suite name of its own.
TEST_F(UiPlaybackPagesDemoDsp, ShowsTheEmbeddedEditor) {
    start_with({preset_of(echo, 1)});
    open();
    EXPECT_TRUE(ui::IsWindowVisible(manager.last_editor));
    EXPECT_FALSE(drv.snapshot(nullptr, "UiDspManagerPage").empty());
}

} // namespace
