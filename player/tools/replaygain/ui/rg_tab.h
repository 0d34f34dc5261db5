// The ReplayGain tab of the Properties dialog: the lists that show and edit
// the four ReplayGain values of every track (one four-row list for a single
// track, a summary plus one row per track otherwise), their commands and
// menus, and the scan that fills the values in place as unsaved edits.
//
// Main thread, except scanTaskMain and what it calls, which run on the
// dialog's job thread and the scan's own worker threads.
#pragma once

#include "foundation/zcl/containers/bit_array.h"
#include "player/properties/tabs/tab_list_base.h"
#include "player/tools/replaygain/scan_job.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace MultiProperties {

// Command ids of the tab's menus; a scan command's id is its scan mode.
enum rgTabCommand_t : unsigned {
    cmdRgClearAll = 27,
    cmdRgScanTracks = 28,
    cmdRgScanAlbumsByTags = 29,
    cmdRgScanSingleAlbum = 30,
    cmdRgClearSelection = 31,
    cmdRgScanSelectedTracks = 32,
    cmdRgScanSelectedAlbum = 33,
    cmdRgSkipExisting = 34,
};

// Cell texts: a gain with two decimals, a sign unless 0, and " dB"; a peak
// with six decimals; an unset value is empty.
std::string rg_gain_cell(float gain);
std::string rg_peak_cell(float peak);
// Typed values: an empty text is unset; a gain is the number the text
// starts with; a peak is read from at most 127 bytes of the text.
float rg_parse_gain_cell(const std::string& text);
float rg_parse_peak_cell(const std::string& text);

// The scan of the tab's tracks, run as a job of the dialog.
class CPropertiesV2ReplayGainScan {
public:
    struct scanArg_t {
        int mode = 0;
        metadb_handle_list_t items;
        // One record per track, the dialog's values when the scan started;
        // the scan writes its results here.
        std::vector<replaygain_record> rgValues;
        // Which records the scan wrote (each byte written by one task).
        std::vector<uint8_t> written;
        // The tags as edited in the dialog, for grouping by pattern.
        std::shared_ptr<field_edit_filter> editFilter;
        bool hasMask = false;
        std::vector<bool> mask;
        bool skipExisting = false;
        // What opens, decodes and measures the tracks.
        std::shared_ptr<rg_scan_host> host;
    };
    struct scanTaskRet_t {
        std::size_t skippedTracks = 0;
        std::size_t skippedAlbums = 0;
        std::map<uint32_t, uint64_t> samplesPerRate;
        double audioSeconds() const;
        std::vector<std::pair<metadb_handle_ptr, std::string>> failures;
        std::string report;
        bool aborted = false;
    };

    // Starts the scan as the dialog's job; nothing without a window, or
    // with a mask when the state's record count differs from its tracks.
    static void beginScan(std::shared_ptr<CPropertiesState> state, int mode, bool skipExisting,
                          const zcl::bit_array* mask);
    // The job's body. Throws exception_aborted when aborted.
    static scanTaskRet_t scanTaskMain(std::shared_ptr<scanArg_t> arg, threaded_process_status& status,
                                      std::shared_ptr<tamberlyne_io::abort_callback_impl> abort);
    // The job's end on the main thread: the scanned records become the
    // dialog's unsaved values, the outcome its status line and log.
    static void complete(CPropertiesState& state, scanArg_t& arg, scanTaskRet_t& ret);
    // The status line of a finished scan.
    static std::string summary(const scanTaskRet_t& ret);
};

// What scans open tracks with: the program's host unless a test set one.
void rg_tab_set_scan_host(std::function<std::shared_ptr<rg_scan_host>()> make);
std::shared_ptr<rg_scan_host> rg_tab_scan_host();
// Whether the scan commands are offered: exactly one scanner entry exists.
bool rg_tab_scanner_available();

// What both lists share: the state, the tab interface, the commands.
class CListControlRGCommon : public CListControlTabBase {
public:
    explicit CListControlRGCommon(CPropertiesState::ptr state);

    // Creates the window, header and columns and follows the state.
    virtual void Create(ui::HWND parent) = 0;

    std::string tabName() override { return "ReplayGain"; }
    bool appendSelectionMenu(ui::HMENU menu) override;
    bool appendGlobalMenu(ui::HMENU menu) override;
    bool runCommand(unsigned id) override;

    // The tab menu; the skip item is left out when asked.
    bool buildTabMenu(ui::HMENU menu, bool withoutSkip);
    void beginScan(int mode);

    virtual void clearAll() = 0;
    virtual void requestRemoveSelection() = 0;
    virtual bool isTrackSelected(std::size_t track) = 0;
    // Stores a typed text into a cell.
    virtual void setCellText(std::size_t item, std::size_t column, const std::string& text) = 0;

    // ReplayGain records of the state; an index past the array reads unset.
    replaygain_record record(std::size_t track) const;

    void listSetEditText(ctx_t, size_t item, size_t subItem, const char* text) override {
        setCellText(item, subItem, text ? text : "");
    }
    bool listRemoveItems(ctx_t, const zcl::bit_array&) override {
        requestRemoveSelection();
        return false;
    }

protected:
    // Sets the modified flag and fires its event when it was clear.
    void markModified();
    void bringTabToFront();
    // The columns of the table, widths at 96 DPI.
    void addColumns(const std::vector<std::pair<const char*, int>>& columns);
    void follow();

    std::unique_ptr<callback_registry::token> m_reload;
};

// More than one track: a summary section, then one row per track.
class CListControlRG final : public CListControlRGCommon {
public:
    enum sectionKind_t : uint32_t { sectionSummary = 1, sectionDetails = 2 };
    explicit CListControlRG(CPropertiesState::ptr state);

    void Create(ui::HWND parent) override;
    void clearAll() override;
    void requestRemoveSelection() override;
    bool isTrackSelected(std::size_t track) override;
    void setCellText(std::size_t item, std::size_t column, const std::string& text) override;
    bool buildContextMenu(ui::HMENU menu) override;

    // The section and the index in it of a list row.
    std::pair<uint32_t, std::size_t> locate(std::size_t row) const;
    std::size_t sectionRows(uint32_t kind) const;
    // The first row of a section's kind.
    std::size_t firstRow(uint32_t kind) const;

    void _editAll(bool album, float value);
    void editAllText(bool album, const std::string& text);
    // Rebuilds the summary; the rows it changed are redrawn.
    void refreshSummary();

    size_t listGetItemCount(ctx_t) override;
    std::string listGetSubItemText(ctx_t, size_t item, size_t subItem) override;
    uint64_t listGetItemGroup(ctx_t, size_t item) override;
    std::string listGetGroupHeaderText(ctx_t, size_t item) override;
    bool listIsColumnEditable(ctx_t, size_t) override { return true; }
    uint32_t listGetEditFlags(ctx_t, size_t item, size_t subItem) override;
    bool listEditAcceptsCell(ctx_t, size_t item, size_t subItem, int) override;
    void listSubItemClicked(ctx_t, size_t item, size_t subItem) override;
    bool listKeyDown(ctx_t, ui::UINT vkey, ui::UINT, ui::UINT) override;

    // How often rows were redrawn or reloaded (for checks of no-op edits).
    int redraws = 0;

private:
    bool startEdit(std::size_t item, std::size_t column);
    std::vector<uint32_t> m_sections;
};

// Exactly one track: four rows of name and value.
class CListControlRGSingle final : public CListControlRGCommon {
public:
    using CListControlRGCommon::CListControlRGCommon;

    void Create(ui::HWND parent) override;
    void clearAll() override;
    void requestRemoveSelection() override { clearAll(); }
    bool isTrackSelected(std::size_t) override { return true; }
    void setCellText(std::size_t item, std::size_t column, const std::string& text) override;
    bool buildContextMenu(ui::HMENU menu) override;

    size_t listGetItemCount(ctx_t) override { return 4; }
    std::string listGetSubItemText(ctx_t, size_t item, size_t subItem) override;
    bool listIsColumnEditable(ctx_t, size_t) override { return true; }
    void listSubItemClicked(ctx_t, size_t item, size_t subItem) override;
    bool listKeyDown(ctx_t, ui::UINT vkey, ui::UINT, ui::UINT) override;
};

// The tab factory: the single list for one track, else the summary list.
IPropertiesTab::ptr make_replaygain_tab(ui::HWND parent, const CPropertiesState::ptr& state);

} // namespace MultiProperties
