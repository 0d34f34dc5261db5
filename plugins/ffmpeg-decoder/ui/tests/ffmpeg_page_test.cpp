// The external decoder's page and its preset dialogs as a user meets them,
// over a real configuration store, real folders with executables, XML files
// written and read through the player's file system, and scripted message
// boxes and file dialogs.
#include "plugins/ffmpeg-decoder/ui/preferences_page_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "foundation/kv/tests/support/temp_folder.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/filesystems/tests/support/net_test_support.h"
#include "player/shell/tests/support/page_host.h"
#include "plugins/ffmpeg-decoder/decoder_presets.h"
#include "plugins/ffmpeg-decoder/decoder_presets_file.h"
#include "plugins/ffmpeg-decoder/ffmpeg_tools.h"
#include "plugins/ffmpeg-decoder/preferences_page.h"
#include "plugins/ffmpeg-decoder/ui/ffmpeg_dialogs.h"
#include "plugins/playcount/tests/support/scripted_boxes.h"
#include "plugins/playcount/tests/support/scripted_file_dialogs.h"
#include "sdk/net/web_address_opener.h"
#include "sdk/preferences_page.h"
#include "sdk/ui/modal_dialog.h"
#include "uilib/dark_mode.h"
#include "uilib/tests/support/dark_hooks_fakes.h"

using namespace ffmpeg_decoder;
namespace r = ffmpeg_decoder::res;
using ui::test::Driver;

namespace {

// Plays a user on the page through a driver. The fixture stores two presets, puts scripted message
// boxes and file dialogs in the service core, and a test then opens the page in a host. Modal
// dialogs are scripted before the click that opens them, because that click returns after the
// dialog has closed. Edits live in the page until apply() stores them, so tests look at the list
// and the change count first and at decodersGet() after apply(). The initialiser here registers
// the configuration store before main runs the tests.
const bool registered = nettest::registerStore();

constexpr uint16_t on = decoderDesc_t::enabled;

// Members are destroyed in reverse order, so the host goes before the driver it refers to, and the
// page pointer before the service that made the page.
class FfmpegPage : public ::testing::Test {
protected:
    FfmpegPage() {
        // One enabled preset without tag formats and one disabled preset with two give the tests
        // both states of the check box and of tag writing. The rows keep this order: FLAC is row
        // 0, MP3 is row 1.
        decodersSet({{"*.FLAC", "FLAC", "", "", on}, {"*.MP3", "MP3", "ID3v2+ID3v1", "", 0}});
        ffmpegFolderSet("");
        nettest::harness().deliver();
        // The core gets pointers to members of this fixture, so the destructor has to take the
        // registrations out before the members die.
        cfgvar_test::core().add<popup_message_v3>(service_ptr_t<popup_message_v3>(&boxes));
        cfgvar_test::core().add<tlyn::fileDialogProvider>(service_ptr_t<tlyn::fileDialogProvider>(&dialogs));
        // The beep count outlives a test. Starting from zero lets the tests expect exactly 1 after
        // one refused OK.
        ui::detail::reset_beeps();
    }
    // The window closes and the page is released while the scripted services are still registered;
    // the classes are cleared last, before the members behind them are destroyed.
    ~FfmpegPage() override {
        host.close();
        page.release();
        cfgvar_test::core().clear_class(popup_message_v3::class_guid);
        cfgvar_test::core().clear_class(tlyn::fileDialogProvider::class_guid);
    }

    // Not part of the constructor, so that a test can first write files or register further
    // services that must be there when the page opens.
    void open() { page = host.open(service); }

    // Creates a folder below the temporary one holding the named programs as shell scripts with
    // nothing but a first line. Mode 0755 makes them executable, and the returned path can be
    // typed into the folder box.
    std::string tool_folder(const std::string& name, std::initializer_list<const char*> programs) {
        const std::string folder = temp.path() + "/" + name;
        std::filesystem::create_directories(folder);
        for (const char* program : programs) {
            const std::string path = folder + "/" + program;
            // The unnamed stream is closed at the end of this statement, so the script is complete
            // before its mode changes.
            std::ofstream(path) << "#!/bin/sh\n";
            ::chmod(path.c_str(), 0755);
        }
        return folder;
    }

    std::string read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Counts the page's notifications to its host, not the edits: two ticks in a row can give 1.
    int changes() const { return host.callback->calls; }

    service_impl_single_t<playcount_test::scripted_boxes> boxes;
    service_impl_single_t<playcount_test::scripted_file_dialogs> dialogs;
    kvtest::tempFolder temp;
    Driver drv;
    service_impl_single_t<ffmpeg_preferences_page> service;
    shell_test::page_host host{drv};
    service_ptr_t<preferences_page_instance> page;
};

} // namespace

TEST_F(FfmpegPage, ListsTheWorkingPresetsAndATickMarksChangedOnce) {
    open();
    EXPECT_EQ(drv.cells(r::page_list),
              (std::vector<std::vector<std::string>>{{"FLAC", "*.FLAC"}, {"MP3", "*.MP3"}}));
    EXPECT_TRUE(drv.list(r::page_list).checked(0));
    EXPECT_FALSE(drv.list(r::page_list).checked(1));
    // Comparing the whole state, not single bits, also proves that the changed flag is absent
    // after opening.
    EXPECT_EQ(page->get_state(), preferences_state::resettable | preferences_state::dark_mode_supported);
    EXPECT_EQ(changes(), 0) << "filling the list is no edit";

    drv.list(r::page_list).check(1, true);
    drv.advance(2000); // two clicks, not a double click
    drv.list(r::page_list).check(1, false);
    // The second click puts the tick back to its stored value, yet the page stays changed, and the
    // host was told once for both clicks.
    EXPECT_EQ(changes(), 1);
    EXPECT_TRUE(page->get_state() & preferences_state::changed);
    drv.lint_layout();
}

TEST_F(FfmpegPage, AddWithAnEmptyMaskBeepsAndStaysThenCancelAddsNothing) {
    open();
    // The script runs inside the click on Add below. It must close the dialog itself, or that
    // click would not return.
    drv.expect_modal(r::setup_dialog, [](Driver& d) {
        EXPECT_EQ(d.title(), "FFmpeg Decoder Setup");
        d.type(r::setup_format_name, "Opus");
        d.click(ui::IDOK);
        // The refused OK leaves the editor open with the focus in the empty mask box, which is why
        // the script can go on and cancel.
        EXPECT_EQ(ui::detail::beep_count(), 1);
        EXPECT_EQ(d.focus(), r::setup_mask);
        d.lint_layout();
        d.click(ui::IDCANCEL);
    });
    drv.click(r::page_add);
    EXPECT_EQ(drv.rows(r::page_list).size(), 2u);
    EXPECT_EQ(changes(), 0);

    // The same steps with a mask: OK now closes the editor, and the preset becomes the third row,
    // index 2.
    drv.expect_modal(r::setup_dialog, [](Driver& d) {
        d.type(r::setup_format_name, "Opus");
        d.type(r::setup_mask, "*.OPUS");
        d.click(ui::IDOK);
    });
    drv.click(r::page_add);
    EXPECT_EQ(drv.cells(r::page_list).back(), (std::vector<std::string>{"Opus", "*.OPUS"}));
    EXPECT_TRUE(drv.list(r::page_list).checked(2)) << "a new preset starts enabled";
    EXPECT_EQ(changes(), 1);
}

TEST_F(FfmpegPage, TickingATagBoxWarnsAndNotSureUnticksTheThree) {
    open();
    // FLAC has no tag formats stored, so the boxes ticked below are a change to tag writing. Enter
    // on the selected row opens the editor.
    drv.list(r::page_list).select(0);
    drv.expect_modal(r::setup_dialog, [](Driver& d) {
        // Keeps the editor's handle, since the driver has to be pointed back at it once the nested
        // warning has closed.
        ui::HWND setup = ui::GetParent(d.item(r::setup_mask));
        d.check(r::setup_id3v2, true);
        d.check(r::setup_apev2, true);
        d.expect_modal(r::edit_warning_dialog, [](Driver& w) {
            EXPECT_EQ(w.title(), "Decoder Setup Warning");
            w.lint_layout();
            w.click(ui::IDCANCEL); // "Not sure"
        });
        // OK opens the warning, and "Not sure" there returns to the editor instead of closing it.
        // The script therefore continues with the same window.
        d.click(ui::IDOK);
        d.use(setup);
        EXPECT_TRUE(ui::IsWindow(setup));
        EXPECT_FALSE(d.checked(r::setup_id3v2));
        EXPECT_FALSE(d.checked(r::setup_id3v1));
        EXPECT_FALSE(d.checked(r::setup_apev2));
        // With the three boxes cleared no warning is scripted for this OK, so the editor has to
        // close without one.
        d.click(ui::IDOK);
    });
    drv.key("Enter");
    // decodersGet() reads the stored list, which the editor's OK alone does not touch.
    page->apply();
    EXPECT_EQ(decodersGet().at(0).tagFormats, "") << "a second OK closed without tag writing";
}

// Covers a folder with both programs, one with ffmpeg alone, a text that is no folder path, and an
// empty box. One program of the two counts as not found.
TEST_F(FfmpegPage, StatusLineFollowsTheFolderAndThePickerFillsTheBox) {
    const std::string both = tool_folder("both", {"ffmpeg", "ffprobe"});
    const std::string half = tool_folder("half", {"ffmpeg"});
    open();
    const struct {
        std::string text, status;
    } cases[] = {
        {both, "ffmpeg and ffprobe found in the specified folder"},
        {half, "ffmpeg and ffprobe not found"},
        {"bareword", "Invalid folder name"},
        {"", folderStatus("", programFolder())},
    };
    ui::HWND window = ui::detail::to_hwnd(page->get_wnd());
    for (const auto& c : cases) {
        // Sets the text from outside as a paste would; the status is read after pump() has handled
        // the messages this causes.
        ui::SetDlgItemText(window, r::page_folder, c.text.c_str());
        drv.pump();
        EXPECT_EQ(drv.text(r::page_status), c.status) << c.text;
    }

    // The path the scripted folder dialog will hand back. The box is emptied next, so the text
    // checked at the end can have come from the picker alone.
    dialogs.paths = {both};
    ui::SetDlgItemText(window, r::page_folder, "");
    drv.pump();
    ui::HWND more = nullptr;
    // The button is a child window of the folder box without an id used here, so it is found by
    // its caption, the UTF-8 bytes of an ellipsis, and by being visible.
    for (ui::HWND child = ui::GetWindow(drv.item(r::page_folder), ui::GW_CHILD); child;
         child = ui::GetWindow(child, ui::GW_HWNDNEXT)) {
        char text[16] = {};
        ui::GetWindowText(child, text, sizeof text);
        if (std::string(text) == "\xE2\x80\xA6" && ui::IsWindowVisible(child)) more = child;
    }
    ASSERT_TRUE(more) << "the folder box has its button";
    // A client rectangle starts at 0,0, so half of right and bottom is the middle of the button.
    ui::RECT button{};
    ui::GetClientRect(more, &button);
    drv.mouse_move(more, button.right / 2, button.bottom / 2);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ(dialogs.asked, std::vector<std::string>{"folder:Browse for FFmpeg Folder"});
    EXPECT_EQ(drv.text(r::page_folder), both);
    EXPECT_EQ(drv.text(r::page_status), "ffmpeg and ffprobe found in the specified folder");
}

TEST_F(FfmpegPage, ExportBeepsWithNothingTickedAndWritesTheTickedPresets) {
    open();
    const std::string file = temp.path() + "/out.xml";
    dialogs.paths = {file};
    // The boxes start unticked even for FLAC, which is enabled in the list: the first OK finds
    // nothing ticked, beeps and leaves the dialog open.
    drv.expect_modal(r::export_dialog, [](Driver& d) {
        EXPECT_EQ(d.rows(r::presets_list), (std::vector<std::string>{"FLAC", "MP3"}));
        d.click(ui::IDOK);
        EXPECT_EQ(ui::detail::beep_count(), 1);
        d.list(r::presets_list).check(0, true);
        d.list(r::presets_list).check(1, true);
        d.lint_layout();
        d.click(ui::IDOK);
    });
    drv.click(r::page_export);
    // One file dialog for two clicks on OK: the refused one did not ask for a file.
    EXPECT_EQ(dialogs.asked.size(), 1u);
    // Reads the file back with the component's own parser, so the check is on the presets and
    // their order, not on the XML text.
    const auto back = readDecoderConfigFile(file.c_str(), tamberlyne_io::g_abort_dummy);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].formatName, "FLAC");
    EXPECT_EQ(back[1].formatName, "MP3");
    EXPECT_EQ(changes(), 0) << "export changes nothing";
}

TEST_F(FfmpegPage, ImportWithTagWritingWarnsAsksAboutDuplicatesAndAppends) {
    const std::string file = temp.path() + "/in.xml";
    {
        // The inner block closes the stream, so the file is fully written before the import reads
        // it.
        std::ofstream out(file);
        out << exportDecoderConfig({{"*.MP3", "MP3", "APEv2", "", on}, {"*.WV", "WavPack", "", "", on}});
    }
    open();
    dialogs.paths = {file};
    // Yes means overwrite. The MP3 of the file replaces the stored one, while WavPack has no
    // namesake and is appended.
    boxes.answers = {popup_message_v3::buttonYes};
    drv.expect_modal(r::import_dialog, [](Driver& d) {
        EXPECT_EQ(d.rows(r::presets_list), (std::vector<std::string>{"MP3", "WavPack"}));
        EXPECT_TRUE(d.list(r::presets_list).checked(0));
        // The warning comes up because the imported MP3 preset carries APEv2; the import goes on
        // after the user confirms it.
        d.expect_modal(r::import_warning_dialog, [](Driver& w) {
            w.lint_layout();
            w.click(r::warning_understand);
        });
        d.click(ui::IDOK);
    });
    drv.click(r::page_import);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Information");
    EXPECT_EQ(boxes.boxes[0].message, "The following formats already exist in your configuration: \nMP3\n\nDo you "
                                      "want to overwrite these presets? (choose \"no\" to create new presets)");
    // Two stored and two imported presets give three rows, not four, and the overwritten MP3 keeps
    // its place at index 1.
    EXPECT_EQ(drv.rows(r::page_list), (std::vector<std::string>{"FLAC | *.FLAC", "MP3 | *.MP3", "WavPack | *.WV"}));
    EXPECT_EQ(changes(), 1);
    page->apply();
    EXPECT_EQ(decodersGet().at(1).tagFormats, "APEv2");
}

TEST_F(FfmpegPage, ApplyStoresListAndFolderAndResetRestoresTheFreshProfile) {
    const std::string both = tool_folder("both", {"ffmpeg", "ffprobe"});
    open();
    // Removes MP3, which leaves one preset to store.
    drv.list(r::page_list).select(1);
    drv.click(r::page_remove);
    drv.type(r::page_folder, both);
    page->apply();
    EXPECT_EQ(decodersGet().size(), 1u);
    EXPECT_EQ(ffmpegFolderGet(), both);
    EXPECT_FALSE(page->get_state() & preferences_state::changed);

    // Reset changes what the page shows and marks it changed. The stored list still has its one
    // preset until the second apply() writes the fresh profile.
    page->reset();
    EXPECT_EQ(drv.text(r::page_folder), "");
    EXPECT_TRUE(page->get_state() & preferences_state::changed);
    EXPECT_EQ(decodersGet().size(), 1u) << "nothing stored before apply";
    page->apply();
    EXPECT_EQ(decodersGet(), freshProfileDecoders());
    EXPECT_EQ(ffmpegFolderGet(), "");
}

namespace {

// The running modal dialogs as the shell keeps them: what enters through the
// registry holds off new dialogs, and poking counts.
class running_dialogs : public modal_dialog_registry {
public:
    void enter(ui::HWND dialog) override { running.push_back(dialog); }
    // Takes out the latest entry of the dialog, searching from the back: in {a, b, a}, leaving a
    // removes index 2 and gives {a, b}. std::next is needed because base() of a reverse iterator
    // points one element further on. An unknown handle changes nothing.
    void leave(ui::HWND dialog) override {
        auto it = std::find(running.rbegin(), running.rend(), dialog);
        if (it != running.rend()) running.erase(std::next(it).base());
    }
    std::vector<ui::HWND> running;
};
// Answers from the list of running_dialogs, which it holds by reference; that object has to be
// created first and live longer.
class running_state : public modal_dialog_state {
public:
    explicit running_state(running_dialogs& dialogs) : m_dialogs(dialogs) {}
    bool can_create_new() override { return m_dialogs.running.empty(); }
    void poke_existing() override { ++pokes; }
    int pokes = 0;

private:
    running_dialogs& m_dialogs;
};

// Stands in for the browser: addresses are kept in the order they were asked for and nothing is
// opened.
class recording_opener : public web_address_opener {
public:
    void open(platform::window_handle, const char* url) override { opened.emplace_back(url); }
    std::vector<std::string> opened;
};

} // namespace

// The editor, the export and the import dialog each stand among the running
// modal dialogs while open, the warnings run inside them without an entry
// of their own, and another running dialog holds all three off.
TEST_F(FfmpegPage, EditorExportAndImportRunAsModalDialogs) {
    service_impl_single_t<running_dialogs> registry;
    service_impl_single_t<running_state> state(registry);
    // Clears earlier registrations so that the two fakes are the ones the dialogs meet.
    cfgvar_test::core().clear_class(modal_dialog_registry::class_guid);
    cfgvar_test::core().clear_class(modal_dialog_state::class_guid);
    cfgvar_test::core().add<modal_dialog_registry>(service_ptr_t<modal_dialog_registry>(&registry));
    cfgvar_test::core().add<modal_dialog_state>(service_ptr_t<modal_dialog_state>(&state));
    // Declared after the fakes, so it is destroyed before them and the core keeps no pointer to a
    // dead object, even when the test returns early.
    struct unregister {
        ~unregister() {
            cfgvar_test::core().clear_class(modal_dialog_registry::class_guid);
            cfgvar_test::core().clear_class(modal_dialog_state::class_guid);
        }
    } unregister;
    const std::string file = temp.path() + "/in.xml";
    std::ofstream(file) << exportDecoderConfig({{"*.WV", "WavPack", "APEv2", "", on}});
    open();

    auto& running = registry.running;
    drv.expect_modal(r::setup_dialog, [&](Driver& d) {
        EXPECT_EQ(running, std::vector<ui::HWND>{d.current()});
        EXPECT_FALSE(ModalDialog_CanCreateNew());
        d.type(r::setup_mask, "*.OPUS");
        d.check(r::setup_apev2, true);
        d.expect_modal(r::edit_warning_dialog, [&](Driver& w) {
            EXPECT_EQ(running.size(), 1u) << "the warning has no entry";
            w.click(ui::IDCANCEL);
        });
        // OK raises the warning, whose cancel leads back to the editor; the Cancel that follows is
        // what closes it, without adding a preset.
        d.click(ui::IDOK);
        d.click(ui::IDCANCEL);
    });
    drv.click(r::page_add);
    EXPECT_TRUE(running.empty());

    drv.expect_modal(r::export_dialog, [&](Driver& d) {
        EXPECT_EQ(running, std::vector<ui::HWND>{d.current()});
        d.click(ui::IDCANCEL);
    });
    drv.click(r::page_export);
    EXPECT_TRUE(running.empty());

    dialogs.paths = {file};
    drv.expect_modal(r::import_dialog, [&](Driver& d) {
        EXPECT_EQ(running, std::vector<ui::HWND>{d.current()});
        d.expect_modal(r::import_warning_dialog, [&](Driver& w) {
            EXPECT_EQ(running.size(), 1u);
            w.click(r::warning_understand);
        });
        d.click(ui::IDOK);
    });
    drv.click(r::page_import);
    EXPECT_TRUE(running.empty());
    // The two presets of the fixture plus the imported WavPack; the cancelled editor added none.
    EXPECT_EQ(drv.rows(r::page_list).size(), 3u);

    // No dialog is scripted: one that opened would fail the test.
    const ui::HWND other = ui::detail::to_hwnd(page->get_wnd());
    // Enters the page's own window by hand as the dialog already running. The three clicks must
    // each be refused with one poke, giving 3.
    registry.enter(other);
    drv.click(r::page_add);
    drv.click(r::page_export);
    drv.click(r::page_import);
    EXPECT_EQ(state.pokes, 3);
    registry.leave(other);
}

// In the player's dark mode every preset dialog, the warnings included, is
// dark from its start.
TEST_F(FfmpegPage, InThePlayersDarkModeEveryPresetDialogIsDark) {
    static dark_test::switchable_config config; // outlive the registry
    static dark_test::hooks_service hooks(&config);
    config.dark = true;
    cfgvar_test::core().clear_class(optional_object_service::class_guid);
    cfgvar_test::core().add<optional_object_service>(service_ptr_t<optional_object_service>(&hooks));
    // Dialogs ask for hooks only once services are up, as in a started player.
    const bool were_up = services_available.exchange(true);
    // The flag is shared by the whole process, so its old value is put back for the tests that
    // follow, together with the removal of the hooks.
    struct unregister {
        bool were_up;
        ~unregister() {
            services_available = were_up;
            cfgvar_test::core().clear_class(optional_object_service::class_guid);
        }
    } unregister{were_up};
    const std::string file = temp.path() + "/in.xml";
    // The APEv2 entry is needed to bring up the import warning, as the ticked APEv2 box does for
    // the edit warning.
    std::ofstream(file) << exportDecoderConfig({{"*.WV", "WavPack", "APEv2", "", on}});
    open();

    std::vector<int> dark;
    // Notes a dialog's id when its window is dark. A light dialog would be missing from the list
    // compared at the end, which also fixes the opening order, each warning after its parent.
    auto note = [&](Driver& d, int id) {
        if (dark_colors_probe(d.current())) dark.push_back(id);
    };
    drv.expect_modal(r::setup_dialog, [&](Driver& d) {
        note(d, r::setup_dialog);
        d.type(r::setup_mask, "*.OPUS");
        d.check(r::setup_apev2, true);
        d.expect_modal(r::edit_warning_dialog, [&](Driver& w) {
            note(w, r::edit_warning_dialog);
            w.click(ui::IDCANCEL);
        });
        d.click(ui::IDOK);
        d.click(ui::IDCANCEL);
    });
    drv.click(r::page_add);
    drv.expect_modal(r::export_dialog, [&](Driver& d) {
        note(d, r::export_dialog);
        d.click(ui::IDCANCEL);
    });
    drv.click(r::page_export);
    dialogs.paths = {file};
    drv.expect_modal(r::import_dialog, [&](Driver& d) {
        note(d, r::import_dialog);
        d.expect_modal(r::import_warning_dialog, [&](Driver& w) {
            note(w, r::import_warning_dialog);
            w.click(r::warning_understand);
        });
        d.click(ui::IDOK);
    });
    drv.click(r::page_import);
    EXPECT_EQ(dark, (std::vector<int>{r::setup_dialog, r::edit_warning_dialog, r::export_dialog,
                                      r::import_dialog, r::import_warning_dialog}));
    EXPECT_TRUE(config.callbacks.empty()) << "the hooks went with their windows";
}

// The editor offers context help in its caption; asking for it opens the
// component's online documentation, as the link does.
TEST_F(FfmpegPage, TheEditorsContextHelpOpensTheDocumentation) {
    service_impl_single_t<recording_opener> opener;
    cfgvar_test::core().clear_class(web_address_opener::class_guid);
    cfgvar_test::core().add<web_address_opener>(service_ptr_t<web_address_opener>(&opener));
    struct unregister {
        ~unregister() { cfgvar_test::core().clear_class(web_address_opener::class_guid); }
    } unregister;
    open();
    drv.expect_modal(r::setup_dialog, [&](Driver& d) {
        EXPECT_NE(ui::GetWindowLongPtr(d.current(), ui::GWL_EXSTYLE) & ui::WS_EX_CONTEXTHELP, 0);
        // Sends the command of the caption's help button straight to the window. The editor stays
        // open, so the script still has to cancel it.
        ui::SendMessage(d.current(), ui::WM_SYSCOMMAND, ui::SC_CONTEXTHELP, -1);
        d.click(ui::IDCANCEL);
    });
    drv.click(r::page_add);
    constexpr GUID setup_help = {
        0x03D703D1, 0x7A2E, 0x4FB0, {0x80, 0x7B, 0x0A, 0x76, 0xB8, 0xF2, 0xD2, 0x28}};
    // The expected address is built with help_url, and comparing the whole list shows that it was
    // opened once.
    EXPECT_EQ(opener.opened,
              (std::vector<std::string>{help_url("External FFmpeg Decoder", setup_help, "Decoder Setup")}));
}

namespace {
// Adds nothing to the fixture but a suite name of its own, by which the snapshot tests can be
// selected.
class UiRadioAndPagesDemo : public FfmpegPage {};
} // namespace

TEST_F(UiRadioAndPagesDemo, PageEditorAndImport) {
    open();
    drv.snapshot(nullptr, "UiFfmpegPage");
    drv.list(r::page_list).select(1);
    drv.expect_modal(r::setup_dialog, [](Driver& d) {
        d.lint_layout();
        d.snapshot(nullptr, "UiFfmpegPresetEditor");
        d.click(ui::IDCANCEL);
    });
    drv.key("Enter");

    const std::string file = temp.path() + "/demo.xml";
    // Neither preset writes tags, and the import is cancelled after the snapshot, so the list
    // stays as it was.
    std::ofstream(file) << exportDecoderConfig({{"*.WV", "WavPack", "", "", on}, {"*.TTA", "TTA", "", "-vn", on}});
    dialogs.paths = {file};
    drv.expect_modal(r::import_dialog, [](Driver& d) {
        d.lint_layout();
        d.snapshot(nullptr, "UiFfmpegImport");
        d.click(ui::IDCANCEL);
    });
    drv.click(r::page_import);
}
