// The ReplayGain tab over a dialog state without a window: the lists' texts
// and edits, the commands and menus, and the scan with scripted decoders,
// run as the dialog's job and completed on the main thread.
#include "player/tools/replaygain/ui/rg_tab.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/properties/jobs/load_job.h"
#include "player/tools/replaygain/tests/support/scripted_scan_host.h"
#include "player/tools/settings.h"
#include "player/tools/tests/support/plain_ui_config.h"
#include "player/tools/tests/support/tool_test_core.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/test_core_api.h"
#include "sdk/testing/thread_per_run_pool.h"
#include "sdk/tests/support/loader_test_services.h"
#include "sdk/tests/support/sdk_test_services.h"
#include "sdk/titleformat/titleformat.h"
#include "sdk/ui/user_interface.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

namespace MultiProperties {
namespace {

// Runs the tab that make_replaygain_tab builds over a CPropertiesState filled by hand, with no
// load job. Edits, removals and scans all end in state->replayGainValues, and the fixture counts
// the change events on the way. A scan starts through runCommand as a job of the CPropertiesV2
// window, decodes on pool threads with the scripted host, and completes when the held main thread
// queue is run, which settle does. With two or more tracks the list has five summary rows first,
// so track t stands in row 5 + t.
class quiet_host final : public properties_host {
public:
    void showProgressPanel(const std::string&) override {}
    void setProgress(int) override {}
    void hideProgressPanel() override {}
    void updateButtons() override {}
    // Answers No before ask returns, so a question can never leave a test waiting.
    void ask(const question_t&, std::function<void(answer_t)> done) override { done(answerNo); }
    bool currentTabWantsAlbumArt() override { return false; }
    void closeWindow() override {}
};

// A track with tags: formats scripts over the info it is given.
class tagged_track : public sdk_test::location_handle {
public:
    tagged_track(const std::string& path, std::map<std::string, std::string> tags)
        : location_handle(playable_location(path.c_str(), 0)), m_tags(std::move(tags)) {}
    // Adds the tags to whatever the info already holds and cannot fail.
    bool get_info(file_info& out) override {
        for (const auto& [name, value] : m_tags)
            out.replace_meta_field(name.c_str(), value.c_str());
        return true;
    }
    // Resolves fields from the info passed in, not from m_tags, and ignores the caller's own hook.
    // Tags therefore have to reach the info through get_info before a script can see them.
    bool format_title_from_info(const file_info& info, titleformat_hook*, zcl::string_base& out,
                                titleformat_object* script, titleformat_output_filter* filter) override {
        struct hook final : titleformat_hook {
            const file_info& info;
            explicit hook(const file_info& i) : info(i) {}
            bool process_field(titleformat_text_out* out, const char* name, std::size_t length,
                               bool& found) override {
                // The name comes with a length and need not end in a null character, so it is
                // copied before the lookup.
                const std::size_t at = info.find_meta_field(std::string(name, length).c_str());
                found = at != SIZE_MAX;
                // Writes the first value of a field and ignores further ones.
                if (found) out->write(titleformat_inputtypes::meta, info.meta_value_at(at, 0));
                // True even for a missing field: the hook has dealt with the name, and found tells
                // the script that there was no value.
                return true;
            }
            bool process_function(titleformat_text_out*, const char*, std::size_t,
                                  titleformat_hook_function_params*, bool&) override {
                // Declines all functions, so this hook supplies nothing but fields.
                return false;
            }
        } h(info);
        // The hook lives on the stack and refers to info, so it is valid just for this call.
        script->run(&h, out, filter);
        return true;
    }

private:
    std::map<std::string, std::string> m_tags;
};

// Takes the album value before the track value, whereas the detail columns show the track value
// first: rec(-5, -6, 0.9f, 0.8f) reads -6, -5, 0.8, 0.9 in columns 1 to 4.
replaygain_record rec(float ag, float tg, float ap, float tp) {
    replaygain_record r;
    r.album_gain = ag;
    r.track_gain = tg;
    r.album_peak = ap;
    r.track_peak = tp;
    return r;
}
// A record with none of its four values set. Removing all values of a track must give exactly
// this.
const replaygain_record unset{};
constexpr float U = replaygain_record::gain_unset;
constexpr float P = replaygain_record::peak_unset;

class ReplayGainTab : public ::testing::Test {
protected:
    // Each default service is cleared before the test's own is added, so that a lookup finds just
    // the one the fixture controls. All of this must precede open, which creates the window and
    // the tab.
    ReplayGainTab() {
        api.clear_class(ui_config_manager::class_guid);
        api.add<ui_config_manager>(
            service_ptr_t<ui_config_manager>(new service_impl_t<tool_test::plain_ui_config>()));
        api.clear_class(main_thread_queue::class_guid);
        api.add<main_thread_queue>(service_ptr_t<main_thread_queue>(queue.get_ptr()));
        api.clear_class(tlyn::cpuThreadPool::class_guid);
        api.add<tlyn::cpuThreadPool>(service_ptr_t<tlyn::cpuThreadPool>(pool.get_ptr()));
        api.pin_main_thread();
        ui::register_controls();
        parent = ui::CreateWindowEx(0, "Static", "", ui::WS_POPUP, 0, 0, 600, 400, nullptr, nullptr, nullptr,
                                    nullptr);
        // The setting outlives a single test and one test toggles it, so it gets a known start
        // here. Scans skip tracks that already have their values unless a test turns it off.
        tag_tools::cfg_rg_tab_skip_existing.set(true);
        // The function reads host through this, so it must not outlive the fixture. The destructor
        // takes it out again.
        rg_tab_set_scan_host([this] { return host; });
    }
    // The tab and the window go first, then the workers are joined and their last main thread
    // calls run while the host and the state still exist. The parent window goes after the
    // controls built on it.
    ~ReplayGainTab() override {
        tab.reset();
        window.reset();
        pool->join_all();
        queue->run_all();
        ui::DestroyWindow(parent);
        rg_tab_set_scan_host(nullptr);
    }

    // A dialog state over tracks named 0.flac, 1.flac, ... with records.
    void open(const std::vector<replaygain_record>& records,
              std::vector<std::map<std::string, std::string>> tags = {}) {
        // May be called several times in one test. Each call replaces the state, the window and
        // the tab and starts the counters from zero.
        metadb_handle_list_t list;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const std::string path = "/rg-tab/" + std::to_string(i) + ".flac";
            // Tracks beyond the end of tags get none.
            list.add_item(new service_impl_t<tagged_track>(
                path, i < tags.size() ? tags[i] : std::map<std::string, std::string>{}));
            // Resets the script of each path, so a test must set fail, hold or seconds after open
            // and not before.
            host->scripts[path] = rg_test::script{};
        }
        state = std::make_shared<CPropertiesState>(list, tabReplayGain);
        state->replayGainValues = records;
        // The summary rows are derived from the records, so the two must be filled from the same
        // list.
        state->replayGainRows = replaygain_summary_rows(records);
        modifiedEvents = 0;
        resets = 0;
        modifiedToken = state->modifiedChanged->subscribe([this] { ++modifiedEvents; });
        resetToken = state->fieldsReset->subscribe([this] { ++resets; });
        window = std::make_unique<CPropertiesV2>(state, dialog);
        // The state borrows the window that the fixture owns. It is set before the tab is made,
        // since the tab reaches the window through the state.
        state->window = window.get();
        tab = make_replaygain_tab(parent, state);
    }
    // Works for two or more tracks. With one track the tab is a CListControlRGSingle and this cast
    // throws.
    CListControlRG& multi() { return dynamic_cast<CListControlRG&>(*tab); }
    CListControlRGCommon& common() { return dynamic_cast<CListControlRGCommon&>(*tab); }
    std::string cell(std::size_t row, std::size_t column) {
        std::string out;
        static_cast<CListControlTabBase&>(common()).list().GetSubItemText(row, column, out);
        return out;
    }
    // Replaces the selection. The first mask names the single row to touch and the second gives
    // its new state, so the rows added earlier in the loop stay selected.
    void select(std::initializer_list<std::size_t> rows) {
        auto& list = common().list();
        list.SelectNone();
        for (std::size_t r : rows)
            list.SetSelection(zcl::bit_array_one(r), zcl::bit_array_true());
    }
    // Runs a command and waits until its scan (if any) has completed.
    void run(unsigned id) {
        const std::string before = state->statusText;
        // The assertion covers commands that start no scan as well, such as clearing or toggling a
        // setting.
        ASSERT_TRUE(common().runCommand(id));
        settle();
    }
    void settle() {
        // The queue has to run inside the loop, because the job counts as running until its
        // completion has been handled on this thread. The limit of 30000 rounds turns a stuck scan
        // into a failure instead of a hang.
        for (int i = 0; i < 30000 && window->jobRunning(); ++i) {
            queue->run_all();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Joins the threads and runs the queue once more to catch what was posted after the loop's
        // last round.
        pool->join_all();
        queue->run_all();
        ASSERT_FALSE(window->jobRunning());
    }

    ui::test::Driver driver;
    tool_test::tool_core core;
    tam_testing::scoped_test_core_api& api = core.api;
    service_ptr_t<tam_testing::held_queue> queue = new service_impl_t<tam_testing::held_queue>();
    service_ptr_t<tam_testing::thread_per_run_pool> pool =
        new service_impl_t<tam_testing::thread_per_run_pool>();
    std::shared_ptr<rg_test::scripted_host> host = std::make_shared<rg_test::scripted_host>();
    quiet_host dialog;
    ui::HWND parent = nullptr;
    CPropertiesState::ptr state;
    std::unique_ptr<CPropertiesV2> window;
    IPropertiesTab::ptr tab;
    int modifiedEvents = 0, resets = 0;
    std::unique_ptr<callback_registry::token> modifiedToken, resetToken;
};

// The unit is optional when parsing, so "-6.5 dB" and "-6.5" give the same gain. Unset values and
// empty texts map to each other in both directions, while a gain of 0 is a real value and shows as
// "0.00 dB".
TEST(ReplayGainCells, GainsAndPeaksShowAndParse) {
    EXPECT_EQ("+3.21 dB", rg_gain_cell(3.21f));
    EXPECT_EQ("-7.50 dB", rg_gain_cell(-7.5f));
    EXPECT_EQ("0.00 dB", rg_gain_cell(0.0f));
    EXPECT_EQ("", rg_gain_cell(U));
    EXPECT_EQ("0.987654", rg_peak_cell(0.987654f));
    EXPECT_EQ("", rg_peak_cell(P));
    EXPECT_EQ(-6.5f, rg_parse_gain_cell("-6.5 dB"));
    EXPECT_EQ(-6.5f, rg_parse_gain_cell("-6.5"));
    EXPECT_EQ(U, rg_parse_gain_cell(""));
    EXPECT_EQ(P, rg_parse_peak_cell(""));
    EXPECT_FLOAT_EQ(0.5f, rg_parse_peak_cell("0.5"));
    // Only the first 127 bytes are read.
    EXPECT_FLOAT_EQ(0.25f, rg_parse_peak_cell("0.25" + std::string(123, '0') + "9999"));
}

// With one track the list turns round: the rows are the four values and column 1 holds them, so
// row 2 edits the album gain.
TEST_F(ReplayGainTab, OneTrackShowsFourRowsAndEditsTheValueColumn) {
    open({rec(-7.5f, 3.21f, 0.5f, 0.987654f)});
    auto* single = dynamic_cast<CListControlRGSingle*>(tab.get());
    ASSERT_NE(nullptr, single);
    EXPECT_EQ(4u, single->list().GetItemCount());
    const char* expected[4][2] = {{"Track gain", "+3.21 dB"},
                                  {"Track peak", "0.987654"},
                                  {"Album gain", "-7.50 dB"},
                                  {"Album peak", "0.500000"}};
    for (std::size_t r = 0; r < 4; ++r) {
        EXPECT_EQ(expected[r][0], cell(r, 0));
        EXPECT_EQ(expected[r][1], cell(r, 1));
    }
    single->setCellText(0, 0, "-1"); // the name column stores nothing
    EXPECT_EQ(0, modifiedEvents);
    single->setCellText(2, 1, "-2");
    EXPECT_EQ(-2.0f, state->replayGainValues[0].album_gain);
    EXPECT_EQ(1, modifiedEvents);
    // The test has selected no row, yet the only track counts as selected. That is why the removal
    // below clears its whole record.
    EXPECT_TRUE(single->isTrackSelected(0));
    single->requestRemoveSelection();
    EXPECT_EQ(unset, state->replayGainValues[0]);
    EXPECT_EQ("", cell(0, 1));
}

TEST_F(ReplayGainTab, ThreeTracksShowTheSummaryThenTheDetails) {
    // The track gains -6, -7 and 0 differ, so the summary shows the marker for several values. The
    // album gains agree and show as -5.00 dB. The last track has a gain of 0, which is a value,
    // and an unset peak, which is not.
    open({rec(-5, -6, 0.9f, 0.8f), rec(-5, -7, 0.9f, 0.9f), rec(-5, 0, 0.9f, P)});
    auto& list = multi();
    // Five summary rows plus three tracks.
    ASSERT_EQ(8u, list.list().GetItemCount());
    EXPECT_EQ("Summary", list.listGetGroupHeaderText(&list.list(), 0));
    EXPECT_EQ("Details", list.listGetGroupHeaderText(&list.list(), 5));
    EXPECT_EQ("Track gain", cell(0, 0));
    EXPECT_EQ(replaygain_multiple_values, cell(0, 1));
    EXPECT_EQ("-5.00 dB", cell(1, 1));
    // A summary value stretches over columns 1 to 4, which a track row needs for its four separate
    // values.
    EXPECT_EQ(4u, list.list().GetSubItemSpan(0, 1));
    EXPECT_EQ(1u, list.list().GetSubItemSpan(5, 1));
    EXPECT_EQ("-6.00 dB", cell(5, 1));
    EXPECT_EQ("-5.00 dB", cell(5, 2));
    EXPECT_EQ("0.800000", cell(5, 3));
    EXPECT_EQ("0.900000", cell(5, 4));
    EXPECT_EQ("0.00 dB", cell(7, 1));
    EXPECT_EQ("", cell(7, 3));
    // Only the two gain rows of the summary take edits.
    EXPECT_EQ(0u, list.listGetEditFlags(&list.list(), 0, 1));
    EXPECT_EQ(InPlaceEdit::editFlagReadOnly, list.listGetEditFlags(&list.list(), 2, 1));
    EXPECT_FALSE(list.listEditAcceptsCell(&list.list(), 0, 2, 0));
    EXPECT_TRUE(list.listEditAcceptsCell(&list.list(), 6, 0, 0));
}

// Text that is no number clears the gain of all tracks, but the marker typed back must not, or
// confirming an untouched cell would wipe differing values. An edit of three tracks raises one
// event, not three. Rows 2 to 4 are computed from the records and take no text.
TEST_F(ReplayGainTab, SummaryEditsSetOrClearEveryTrackAndIgnoreTheOtherRows) {
    const std::vector<replaygain_record> start = {rec(-5, -6, 0.9f, 0.8f), rec(-5, -7, 0.9f, 0.9f),
                                                  rec(-5, -8, 0.9f, 0.7f)};
    struct row {
        std::size_t summaryRow;
        std::string text;
        float track_gain; // expected of every track, or NAN: unchanged
        int modified;
    };
    const row rows[] = {
        {0, replaygain_multiple_values, NAN, 0}, // the marker typed back
        {0, "n/a", U, 1},
        {0, "x/y", U, 1},
        {0, "-6.5", -6.5f, 1},
        {2, "1.0", NAN, 0}, // total peak
        {3, "-1", NAN, 0},  // lowest gain
        {4, "-1", NAN, 0},  // highest gain
    };
    for (const row& r : rows) {
        // A fresh state for each case, so that one edit cannot hide the effect of the next.
        open(start);
        multi().setCellText(r.summaryRow, 1, r.text);
        for (std::size_t t = 0; t < 3; ++t) {
            // NAN compares unequal to everything, itself included, so the marker for "unchanged"
            // has to be tested with isnan.
            const float expected = std::isnan(r.track_gain) ? start[t].track_gain : r.track_gain;
            EXPECT_EQ(expected, state->replayGainValues[t].track_gain) << r.text << " " << t;
            EXPECT_EQ(start[t].album_gain, state->replayGainValues[t].album_gain) << r.text;
            EXPECT_EQ(start[t].track_peak, state->replayGainValues[t].track_peak) << r.text;
        }
        EXPECT_EQ(r.modified, modifiedEvents) << r.text;
        // The summary is worked out again from the records, so the typed "-6.5" comes back
        // formatted.
        if (r.text == "-6.5") {
            EXPECT_EQ("-6.50 dB", cell(0, 1));
        }
    }
}

TEST_F(ReplayGainTab, DetailEditsChangeOneRecordAndTheSummary) {
    open({rec(-5, -6, 0.9f, 0.8f), rec(-5, -6, 0.9f, 0.9f)});
    auto& list = multi();
    EXPECT_EQ("-6.00 dB", cell(0, 1));
    // Row 6 is track 1. Storing the value it already has must not mark the dialog as modified.
    list.setCellText(6, 1, "-6.00 dB"); // the same value
    EXPECT_EQ(0, modifiedEvents);
    list.setCellText(6, 1, "-9");
    EXPECT_EQ(-9.0f, state->replayGainValues[1].track_gain);
    // The two tracks agreed on -6.00 dB before the edit. Now they are -6 and -9, so the summary
    // falls back to the marker.
    EXPECT_EQ(replaygain_multiple_values, cell(0, 1));
    EXPECT_EQ(1, modifiedEvents);
    // Column 4 is the album peak, and an empty text unsets it.
    list.setCellText(5, 4, "");
    EXPECT_EQ(P, state->replayGainValues[0].album_peak);
    // The name column stores nothing, so the record still differs from the start by the album peak
    // alone.
    list.setCellText(5, 0, "name");
    EXPECT_EQ(rec(-5, -6, P, 0.8f), state->replayGainValues[0]);
}

// Row 1 clears the album gain of all tracks. Row 2 stands for both peaks and clears the track and
// the album peak together. Rows 3 and 4 are mere results of the gains and clear nothing, while a
// track row clears that track's whole record.
TEST_F(ReplayGainTab, RemovingSummaryRowsClearsWhatTheyName) {
    const std::vector<replaygain_record> start = {rec(-5, -6, 0.9f, 0.8f), rec(-4, -7, 0.95f, 0.9f)};
    open(start);
    select({1}); // Album gain
    multi().requestRemoveSelection();
    for (std::size_t t = 0; t < 2; ++t) {
        EXPECT_EQ(U, state->replayGainValues[t].album_gain);
        EXPECT_EQ(start[t].track_gain, state->replayGainValues[t].track_gain);
    }
    open(start);
    select({2}); // Total peak
    multi().requestRemoveSelection();
    for (std::size_t t = 0; t < 2; ++t) {
        EXPECT_EQ(rec(start[t].album_gain, start[t].track_gain, P, P), state->replayGainValues[t]);
    }
    open(start);
    select({3, 4}); // lowest and highest gain
    multi().requestRemoveSelection();
    EXPECT_EQ(start, state->replayGainValues);
    // The counter was reset by the last open, so this covers just the removal of rows 3 and 4.
    EXPECT_EQ(0, modifiedEvents);
    open(start);
    select({6}); // track 1's row
    multi().requestRemoveSelection();
    EXPECT_EQ(start[0], state->replayGainValues[0]);
    EXPECT_EQ(unset, state->replayGainValues[1]);
}

TEST_F(ReplayGainTab, ClearingUnsetRecordsNeitherMarksNorRedraws) {
    open({unset, unset, unset});
    // Taken after open, since building the list may have drawn already. The commands below must
    // not add to it.
    const int redraws = multi().redraws;
    run(cmdRgClearAll);
    select({5, 6});
    run(cmdRgClearSelection);
    EXPECT_EQ(0, modifiedEvents);
    EXPECT_FALSE(state->replayGainModified);
    EXPECT_EQ(redraws, multi().redraws);
    // One record of the two has values to lose, which is enough for one event.
    open({rec(-1, -1, 0.5f, 0.5f), unset});
    run(cmdRgClearAll);
    EXPECT_EQ((std::vector<replaygain_record>{unset, unset}), state->replayGainValues);
    EXPECT_EQ(1, modifiedEvents);
}

// Every id of a menu, "-" for separators, "*" after checked items,
// "[label]" before a popup's ids.
std::string menu_text(ui::HMENU menu) {
    // Each id is followed by a space and popups are read by recursion, so a popup with the ids 27
    // and 28 gives "[27 28 ] ".
    std::string out;
    const int count = ui::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        ui::MENUITEMINFO info;
        info.fMask = ui::MIIM_ID | ui::MIIM_SUBMENU | ui::MIIM_STATE | ui::MIIM_FTYPE;
        // The "? " ends the text early and makes the comparison fail visibly.
        if (!ui::GetMenuItemInfo(menu, i, ui::TRUE, &info)) return out + "? ";
        // An item with id 0 and no popup counts as a separator too, whatever its type says.
        if ((info.fType & ui::MF_SEPARATOR) || (!info.hSubMenu && info.wID == 0))
            out += "- ";
        else if (info.hSubMenu)
            out += "[" + menu_text(info.hSubMenu) + "] ";
        else
            out += std::to_string(info.wID) + ((info.fState & ui::MFS_CHECKED) ? "* " : " ");
    }
    return out;
}

TEST_F(ReplayGainTab, MenusOfferScansOnlyWithTheScanner) {
    open({unset, unset});
    ASSERT_TRUE(rg_tab_scanner_available());
    ui::HMENU menu = ui::CreatePopupMenu();
    common().appendSelectionMenu(menu);
    // Item 34 is checked because the fixture switched the skipping on. After the toggle below it
    // appears without the mark.
    EXPECT_EQ("27 28 30 29 - 34* ", menu_text(menu));
    ui::DestroyMenu(menu);
    run(cmdRgSkipExisting);
    EXPECT_FALSE(tag_tools::cfg_rg_tab_skip_existing.get());
    menu = ui::CreatePopupMenu();
    select({5}); // track 0's row
    multi().buildContextMenu(menu);
    EXPECT_EQ("31 32 33 - 34 - [27 28 30 29 ] ", menu_text(menu));
    ui::DestroyMenu(menu);
    menu = ui::CreatePopupMenu();
    select({0}); // only a summary row: no scans of the selection
    multi().buildContextMenu(menu);
    EXPECT_EQ("31 - [27 28 30 29 ] ", menu_text(menu));
    ui::DestroyMenu(menu);

    // With the scanner's service gone the scan items and the skip setting disappear and 27 stays
    // alone.
    api.clear_class(replaygain_scanner_entry::class_guid);
    menu = ui::CreatePopupMenu();
    common().appendSelectionMenu(menu);
    EXPECT_EQ("27 ", menu_text(menu));
    ui::DestroyMenu(menu);
    // An id that the tab does not handle must be refused, so that the caller learns nothing was
    // done.
    EXPECT_FALSE(common().runCommand(35));
}

// The track values start unset, so skipping existing values, which the fixture turned on, does not
// leave these tracks out. The album values -3 and 0.5 must survive the scan.
TEST_F(ReplayGainTab, TrackScansWriteTrackValuesOnlyAsUnsavedEdits) {
    for (unsigned mode : {cmdRgScanTracks, cmdRgScanSelectedTracks}) {
        open({rec(-3, U, 0.5f, P), rec(-3, U, 0.5f, P)});
        select({5, 6});
        run(mode);
        for (std::size_t t = 0; t < 2; ++t) {
            const replaygain_record& r = state->replayGainValues[t];
            EXPECT_NE(U, r.track_gain) << mode;
            EXPECT_GT(r.track_peak, 0.4f) << mode;
            EXPECT_EQ(-3.0f, r.album_gain) << mode;
            EXPECT_EQ(0.5f, r.album_peak) << mode;
        }
        EXPECT_TRUE(state->replayGainModified);
        // One event and one reset for the whole scan, however many tracks it covered.
        EXPECT_EQ(1, modifiedEvents);
        EXPECT_EQ(1, resets);
        EXPECT_EQ("ReplayGain scan successful", state->statusText);
        EXPECT_NE(std::string::npos, state->statusLog.find("Scan finished in ")) << state->statusLog;
    }
}

// Both rows are selected in both modes, but the plain album scan ignores the selection and takes
// in track 2 as well. The selected one must leave track 2 unset.
TEST_F(ReplayGainTab, SingleAlbumScansGiveEveryChosenTrackTheAlbumValues) {
    for (unsigned mode : {cmdRgScanSingleAlbum, cmdRgScanSelectedAlbum}) {
        open({unset, unset, unset});
        // Gives track 1 a length of its own. The album values must still come out equal for all
        // tracks of the album.
        host->scripts["/rg-tab/1.flac"].seconds = 2.0;
        select({5, 6});
        run(mode);
        const auto& v = state->replayGainValues;
        EXPECT_NE(U, v[0].album_gain) << mode;
        EXPECT_EQ(v[0].album_gain, v[1].album_gain) << mode;
        EXPECT_EQ(v[0].album_peak, v[1].album_peak) << mode;
        if (mode == cmdRgScanSelectedAlbum)
            EXPECT_EQ(unset, v[2]);
        else
            EXPECT_EQ(v[0].album_gain, v[2].album_gain);
    }
}

TEST_F(ReplayGainTab, AlbumsByTagsGroupIdenticalTextsWhereverTheyStand) {
    using tags = std::map<std::string, std::string>;
    // The albums alternate as A, B, A, B, so grouping that compared just neighbouring tracks would
    // find four albums instead of two.
    const tags a{{"album", "A"}, {"date", "2001"}}, b{{"album", "B"}, {"date", "2001"}};
    open({unset, unset, unset, unset}, {a, b, a, b});
    // A failing track of album B leaves B without album values, A keeps its.
    host->scripts["/rg-tab/1.flac"].fail = "bad";
    run(cmdRgScanAlbumsByTags);
    const auto& v = state->replayGainValues;
    EXPECT_NE(U, v[0].album_gain);
    EXPECT_EQ(v[0].album_gain, v[2].album_gain);
    EXPECT_EQ(U, v[1].album_gain);
    EXPECT_EQ(U, v[3].album_gain);
    // A failure elsewhere in the album costs a track its album values but not its own.
    EXPECT_NE(U, v[3].track_gain);
}

// Track scans count skipped tracks and album scans count skipped albums, so the same two full
// records give "2 tracks" in one case and "1 album" in the other. The log lists them differently
// too: skipped tracks in quotes, the tracks of an album without.
TEST_F(ReplayGainTab, SkipExistingCountsTracksAndAlbumsAndCreatesNoTask) {
    const replaygain_record full = rec(-2, -3, 0.5f, 0.6f);
    open({full, full});
    run(cmdRgScanTracks);
    EXPECT_EQ("2 tracks already had ReplayGain info and were not scanned", state->statusText);
    EXPECT_NE(std::string::npos, state->statusLog.find("Nothing was scanned."));
    EXPECT_NE(std::string::npos, state->statusLog.find("\"/rg-tab/1.flac\"\r\n\r\n"));
    EXPECT_EQ(0, host->live_decoders.load());
    EXPECT_EQ((std::vector<replaygain_record>{full, full}), state->replayGainValues);

    open({full, full});
    run(cmdRgScanSingleAlbum);
    EXPECT_EQ("1 album already had ReplayGain info and was not scanned", state->statusText);
    EXPECT_NE(std::string::npos, state->statusLog.find("/rg-tab/0.flac\r\n/rg-tab/1.flac\r\n\r\n"));

    // Without its album peak the album is scanned again.
    open({rec(-2, -3, P, 0.6f), rec(-2, -3, P, 0.6f)});
    run(cmdRgScanSingleAlbum);
    EXPECT_EQ("ReplayGain scan successful", state->statusText);
    // One missing album value is enough for the album to be scanned.
    EXPECT_NE(P, state->replayGainValues[0].album_peak);
}

TEST_F(ReplayGainTab, AFailingTrackKeepsTheAlbumValuesAndIsReported) {
    const replaygain_record old = rec(-2, -3, 0.5f, 0.6f);
    open({unset, old, unset});
    host->scripts["/rg-tab/1.flac"].fail = "Decoder error";
    // Track 1 already has all its values. With the skipping off, they are no reason to leave it
    // out.
    tag_tools::cfg_rg_tab_skip_existing.set(false);
    run(cmdRgScanSingleAlbum);
    const auto& v = state->replayGainValues;
    // The failed track keeps its whole old record, album values included. The others gain track
    // values but no album values, because the album is incomplete.
    EXPECT_EQ(old, v[1]);
    for (std::size_t t : {0u, 2u}) {
        EXPECT_NE(U, v[t].track_gain);
        EXPECT_EQ(U, v[t].album_gain);
        EXPECT_EQ(P, v[t].album_peak);
    }
    // A single failure names the file without its folder, with the reason. The full path goes to
    // the log. Two failures, as below, give just a count.
    EXPECT_EQ("Could not scan 1.flac: Decoder error", state->statusText);
    EXPECT_NE(
        std::string::npos,
        state->statusLog.find("Could not scan track:\r\n\"/rg-tab/1.flac\"\r\nReason: Decoder error\r\n"))
        << state->statusLog;

    open({unset, unset});
    host->scripts["/rg-tab/0.flac"].fail = "bad";
    host->scripts["/rg-tab/1.flac"].fail = "bad";
    run(cmdRgScanTracks);
    EXPECT_EQ("Could not scan 2 tracks", state->statusText);
}

// One track marked slow_in_parallel among three must limit the whole scan to one thread, not just
// its own decoding.
TEST_F(ReplayGainTab, ASlowParallelReaderForcesOneThread) {
    open({unset, unset, unset});
    host->scripts["/rg-tab/2.flac"].slow_in_parallel = true;
    host->scripts["/rg-tab/0.flac"].hold = true;
    // With one thread the held track blocks every other: nothing else opens.
    common().runCommand(cmdRgScanTracks);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // At most one, not exactly one: the first decoder may not have opened yet after 100 ms.
    EXPECT_LE(host->live_decoders.load(), 1);
    host->release("/rg-tab/0.flac");
    settle();
    EXPECT_EQ("ReplayGain scan successful", state->statusText);
}

// Both tracks are held, so neither can finish before the cancel. The scan must then store nothing
// and leave the state unmodified.
TEST_F(ReplayGainTab, AnAbortedScanChangesNothing) {
    open({unset, unset});
    host->scripts["/rg-tab/0.flac"].hold = true;
    host->scripts["/rg-tab/1.flac"].hold = true;
    common().runCommand(cmdRgScanTracks);
    window->cancelJob();
    settle();
    EXPECT_EQ((std::vector<replaygain_record>{unset, unset}), state->replayGainValues);
    EXPECT_FALSE(state->replayGainModified);
}

// The held decoder makes sure the edit falls between the start and the end of the scan. The
// results must be stored track by track: writing back a copy of all records taken at the start
// would lose the -4.
TEST_F(ReplayGainTab, ASelectionScanKeepsEditsMadeMeanwhileToOtherTracks) {
    open({unset, unset, unset});
    host->scripts["/rg-tab/0.flac"].hold = true;
    select({5}); // track 0
    common().runCommand(cmdRgScanSelectedTracks);
    ASSERT_TRUE(window->jobRunning());
    multi().setCellText(7, 1, "-4"); // track 2's gain, typed during the scan
    host->release("/rg-tab/0.flac");
    settle();
    EXPECT_EQ(-4.0f, state->replayGainValues[2].track_gain);
    EXPECT_NE(U, state->replayGainValues[0].track_gain);
}

// Row 0 belongs to the summary and names no track, so no job may start.
TEST_F(ReplayGainTab, SelectionScansNeedTrackRows) {
    open({unset, unset});
    select({0});
    common().runCommand(cmdRgScanSelectedTracks);
    EXPECT_FALSE(window->jobRunning());
    EXPECT_FALSE(state->replayGainModified);
}

} // namespace
} // namespace MultiProperties

namespace MultiProperties {
namespace {

TEST_F(ReplayGainTab, TypingIntoACellInPlaceStoresTheValue) {
    open({rec(-5, -6, 0.9f, 0.8f), rec(-5, -6, 0.9f, 0.9f)});
    auto& list = multi().list();
    // The parent was created hidden. The in-place editor is driven with real key input here, so
    // the list has to be shown and given a size first.
    ui::ShowWindow(parent, ui::SW_SHOW);
    ui::SetWindowPos(list.m_hWnd, nullptr, 0, 0, 600, 400, 0);
    driver.pump();
    list.SetFocusItem(6);
    ASSERT_TRUE(multi().listKeyDown(&list, vk_F2, 1, 0)); // F2 edits the track gain of the focused row
    ASSERT_TRUE(list.tableEdit_isActive());
    // Selects the old text so that the typed characters replace it instead of joining it.
    driver.key("Ctrl+A");
    driver.chr("-3.5");
    driver.key("Enter");
    // The editor may need further messages after Enter before it closes. The limit keeps a stuck
    // editor from hanging the test.
    for (int i = 0; i < 200 && list.tableEdit_isActive(); ++i)
        driver.pump();
    EXPECT_EQ(-3.5f, state->replayGainValues[1].track_gain);
    // Row 6 was focused, so the edit belongs to track 1 and track 0 must be untouched.
    EXPECT_EQ(-6.0f, state->replayGainValues[0].track_gain);
    EXPECT_EQ(1, modifiedEvents);
    // The other summary rows do not open an editor.
    EXPECT_FALSE(multi().listEditAcceptsCell(&list, 2, 0, 0));
}

} // namespace
} // namespace MultiProperties

namespace MultiProperties {
namespace {

// Nothing is selected here: the one track stands for the selection, so a scan of the selected
// tracks works at once. Its track values are unset, so it is not skipped, and the album gain of -2
// stays.
TEST_F(ReplayGainTab, TheSingleListsMenuScansItsOneTrack) {
    open({rec(-2, U, 0.5f, P)});
    ui::HMENU menu = ui::CreatePopupMenu();
    common().buildContextMenu(menu);
    EXPECT_EQ("31 32 ", menu_text(menu));
    ui::DestroyMenu(menu);
    run(cmdRgScanSelectedTracks);
    EXPECT_NE(U, state->replayGainValues[0].track_gain);
    EXPECT_EQ(-2.0f, state->replayGainValues[0].album_gain);
    EXPECT_EQ("ReplayGain scan successful", state->statusText);
}

} // namespace
} // namespace MultiProperties
