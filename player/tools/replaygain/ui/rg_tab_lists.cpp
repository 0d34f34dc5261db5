// The ReplayGain tab's two lists: what they show, how typed values are read
// and stored into the dialog's records, and the summary kept in step.
#include "player/tools/replaygain/ui/rg_tab.h"

#include "player/properties/jobs/load_job.h"
#include "sdk/service/exceptions.h"

#include <cfenv>
#include <cstdlib>
#include <cstring>

namespace MultiProperties {

namespace {

// The names the summary builder gives its rows that take edits.
const char* const row_track_gain = "Track gain";
const char* const row_album_gain = "Album gain";
// Takes part in removal only, where it unsets both peaks of every record. Typing is refused by
// listGetEditFlags, and setCellText has no branch for it.
const char* const row_total_peak = "Total peak";

// Exact, case-sensitive match of a summary row's first column. Rows are recognised by name and not
// by position, so the summary may reorder or omit rows, but a renamed row would silently stop
// taking edits until the constants above follow.
bool named(const std::pair<std::string, std::string>& row, const char* name) {
    return row.first.size() == std::strlen(name) &&
           std::memcmp(row.first.data(), name, row.first.size()) == 0;
}

// The default-constructed record stands for "no values". It is what record() returns past the
// array's end, what clearing writes, and what a record is compared with to see whether there is
// anything to clear.
const replaygain_record unset_record{};

} // namespace

std::string rg_gain_cell(float gain) {
    char text[16];
    replaygain_format_gain(gain, text);
    return text;
}

std::string rg_peak_cell(float peak) {
    char text[16];
    replaygain_format_peak(peak, text);
    return text;
}

float rg_parse_gain_cell(const std::string& text) {
    return replaygain_parse_gain(text.c_str());
}

// Empty text is the way to unset a peak. Any other text goes through strtod, which reads the
// leading number and ignores what follows, so "0.5 x" gives 0.5, and text without a number gives 0
// and not the unset value.
float rg_parse_peak_cell(const std::string& text) {
    if (text.empty()) return replaygain_record::peak_unset;
    char buffer[128];
    // One byte is kept for the terminator: of a 200-byte text the first 127 are read.
    const std::size_t n = std::min<std::size_t>(text.size(), sizeof(buffer) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    // Read in double precision and to nearest, whatever the caller set.
    const int rounding = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double value = std::strtod(buffer, nullptr);
    std::fesetround(rounding);
    return float(value);
}

// ---- common ----

CListControlRGCommon::CListControlRGCommon(CPropertiesState::ptr state)
    : CListControlTabBase(std::move(state)) {}

// Returns a copy. The setters change that copy and compare it with the old one before storing, so
// reading a track without a record never grows the array.
replaygain_record CListControlRGCommon::record(std::size_t track) const {
    const auto& values = m_state->replayGainValues;
    return track < values.size() ? values[track] : unset_record;
}

// Fires only on the step from unmodified to modified, so a series of edits notifies once. The flag
// is set before the event, so subscribers already see the new state.
void CListControlRGCommon::markModified() {
    if (m_state->replayGainModified) return;
    m_state->replayGainModified = true;
    m_state->modifiedChanged->fire();
}

void CListControlRGCommon::addColumns(const std::vector<std::pair<const char*, int>>& columns) {
    m_list.list_header_create(ui::HDS_FULLDRAG);
    // Widths scale with the horizontal DPI: 200 becomes 300 at 144 DPI and stays 200 at 96.
    for (const auto& [caption, width] : columns)
        m_list.list_header_add_column(caption, mul_div(width, m_state->dpi[0], 96));
}

// Create calls this last, when the window and its columns exist, because it loads the rows at
// once. The callback captures this, so its token is held in the object.
void CListControlRGCommon::follow() {
    m_ready = true;
    m_reload = m_state->fieldsReset->subscribe([this] { m_list.ReloadData(); });
    m_list.ReloadData();
}

// ---- more than one track ----

CListControlRG::CListControlRG(CPropertiesState::ptr state) : CListControlRGCommon(std::move(state)) {
    const std::size_t n = m_state->tracks.get_count();
    // The sections are fixed here, and their order is the row order: none for no tracks, details
    // alone for one, the summary and then details for more. The row mapping below walks this
    // vector.
    if (n > 1) m_sections.push_back(sectionSummary);
    if (n > 0) m_sections.push_back(sectionDetails);
}

void CListControlRG::Create(ui::HWND parent) {
    createWindow(parent);
    addColumns(
        {{"Name", 200}, {"Track gain", 80}, {"Album gain", 80}, {"Track peak", 80}, {"Album peak", 80}});
    // In a summary row the value cell covers all four value columns, leaving room for long text.
    // The count is tested first because locate() stops the program on a row past the end.
    m_list.cellSpan = [this](size_t item, size_t column) -> size_t {
        if (item >= m_list.GetItemCount()) return 1;
        return column == 1 && locate(item).first == sectionSummary ? 4 : 1;
    };
    follow();
}

// Detail rows follow the tracks and not the records, so a track without a record still has its
// row, with empty values.
std::size_t CListControlRG::sectionRows(uint32_t kind) const {
    switch (kind) {
    case sectionSummary:
        return m_state->replayGainRows.size();
    case sectionDetails:
        return m_state->tracks.get_count();
    default:
        tlyn_bug_check("ReplayGain list: unknown section kind");
    }
}

// Takes each section's length off the row until it falls inside one. With 5 summary rows, row 7 is
// past the first section, 7 - 5 = 2, and the result is details index 2. A row past the last
// section is a bug check, so callers must bound it first.
std::pair<uint32_t, std::size_t> CListControlRG::locate(std::size_t row) const {
    for (uint32_t kind : m_sections) {
        const std::size_t n = sectionRows(kind);
        if (row < n) return {kind, row};
        row -= n;
    }
    tlyn_bug_check("ReplayGain list: row out of range");
}

// The reverse of locate() for a section's start. SIZE_MAX means the section is absent, which
// callers must test before adding an index to it.
std::size_t CListControlRG::firstRow(uint32_t kind) const {
    std::size_t row = 0;
    for (uint32_t k : m_sections) {
        if (k == kind) return row;
        row += sectionRows(k);
    }
    return SIZE_MAX;
}

size_t CListControlRG::listGetItemCount(ctx_t) {
    std::size_t n = 0;
    for (uint32_t kind : m_sections)
        n += sectionRows(kind);
    return n;
}

std::string CListControlRG::listGetSubItemText(ctx_t, size_t item, size_t subItem) {
    const auto [kind, index] = locate(item);
    if (kind == sectionSummary) {
        const auto& row = m_state->replayGainRows[index];
        return subItem == 0 ? row.first : subItem == 1 ? row.second : std::string();
    }
    const replaygain_record r = record(index);
    switch (subItem) {
    case 0: {
        zcl::stringLite name;
        const metadb_handle_ptr& track = m_state->tracks[index];
        // Without a title script the path names the track.
        if (m_state->titleScript.is_valid())
            track->format_title(nullptr, name, m_state->titleScript.get_ptr(), nullptr);
        else
            name = track->get_location().get_path();
        return name.c_str();
    }
    case 1:
        return rg_gain_cell(r.track_gain);
    case 2:
        return rg_gain_cell(r.album_gain);
    case 3:
        return rg_peak_cell(r.track_peak);
    case 4:
        return rg_peak_cell(r.album_peak);
    default:
        return {};
    }
}

uint64_t CListControlRG::listGetItemGroup(ctx_t, size_t item) {
    return locate(item).first;
}

std::string CListControlRG::listGetGroupHeaderText(ctx_t, size_t item) {
    return locate(item).first == sectionSummary ? "Summary" : "Details";
}

// Flag 0 allows typing. Summary rows other than the two gains open read-only, so their text can be
// viewed but not changed.
uint32_t CListControlRG::listGetEditFlags(ctx_t, size_t item, size_t) {
    const auto [kind, index] = locate(item);
    if (kind != sectionSummary) return 0;
    const auto& row = m_state->replayGainRows[index];
    return named(row, row_track_gain) || named(row, row_album_gain) ? 0 : InPlaceEdit::editFlagReadOnly;
}

// A summary row has one cell to open, its value; a detail row accepts each column. Text typed into
// a track's name opens an editor too, but setCellText drops it.
bool CListControlRG::listEditAcceptsCell(ctx_t, size_t item, size_t subItem, int) {
    if (item >= m_list.GetItemCount()) return false;
    return locate(item).first == sectionDetails || subItem == 1;
}

bool CListControlRG::startEdit(std::size_t item, std::size_t column) {
    if (!listEditAcceptsCell(&m_list, item, column, 0)) return false;
    return m_list.tableEdit_start(item, column) != nullptr;
}

void CListControlRG::listSubItemClicked(ctx_t, size_t item, size_t subItem) {
    startEdit(item, subItem);
}

bool CListControlRG::listKeyDown(ctx_t, ui::UINT vkey, ui::UINT, ui::UINT) {
    if (vkey != vk_F2) return false;
    // F2 opens column 1, which is the value of a summary row and the track gain of a track row. A
    // focus index past the end is turned away by listEditAcceptsCell.
    return startEdit(m_list.GetFocusItem(), 1);
}

bool CListControlRG::isTrackSelected(std::size_t track) {
    const std::size_t first = firstRow(sectionDetails);
    // With 5 summary rows, track 2 is list row 7. Both bounds are tested before the list is asked.
    return first != SIZE_MAX && track < sectionRows(sectionDetails) && m_list.IsItemSelected(first + track);
}

// An edit in the summary goes to every record through editAllText, an edit in the details to one
// track's record. The record is changed as a copy and stored only if it differs.
void CListControlRG::setCellText(std::size_t item, std::size_t column, const std::string& text) {
    const auto [kind, index] = locate(item);
    if (kind == sectionSummary) {
        if (column != 1) return;
        const auto& row = m_state->replayGainRows[index];
        if (named(row, row_track_gain))
            editAllText(false, text);
        else if (named(row, row_album_gain))
            editAllText(true, text);
        return;
    }
    replaygain_record r = record(index);
    const replaygain_record before = r;
    switch (column) {
    case 1:
        r.track_gain = rg_parse_gain_cell(text);
        break;
    case 2:
        r.album_gain = rg_parse_gain_cell(text);
        break;
    case 3:
        r.track_peak = rg_parse_peak_cell(text);
        break;
    case 4:
        r.album_peak = rg_parse_peak_cell(text);
        break;
    default:
        return;
    }
    // Compared after parsing, so text that yields the same values neither marks the dialog
    // modified nor redraws.
    if (r == before) return;
    // A track past the array's end gets unset records up to it.
    auto& values = m_state->replayGainValues;
    // Grows to the full track count in one step: with 10 tracks and 3 records, an edit of track 6
    // leaves 10 records, the new ones unset apart from this one.
    if (values.size() <= index) values.resize(m_state->tracks.get_count());
    values[index] = r;
    // Also sets the modified flag, so the record has to be stored before this call.
    refreshSummary();
    ++redraws;
    m_list.ReloadItems(zcl::bit_array_one(item));
}

void CListControlRG::editAllText(bool album, const std::string& text) {
    // The placeholder for differing values means the user left the cell as it was. Writing it back
    // would otherwise overwrite every track's gain with whatever it parses to.
    if (text == replaygain_multiple_values) return;
    const float value =
        text.find('/') != std::string::npos ? replaygain_record::gain_unset : rg_parse_gain_cell(text);
    _editAll(album, value);
}

// Writes one gain into each existing record and never grows the array, so with no records nothing
// changes and nothing is marked modified. A single record that differs is enough to refresh the
// summary and reload the list, as any track row may show the new value.
void CListControlRG::_editAll(bool album, float value) {
    bool changed = false;
    for (auto& r : m_state->replayGainValues) {
        const replaygain_record before = r;
        (album ? r.album_gain : r.track_gain) = value;
        changed |= !(r == before);
    }
    if (!changed) return;
    refreshSummary();
    ++redraws;
    m_list.ReloadData();
}

// Call this after the records have changed. The modified flag comes first, ahead of the early
// return, because an edit can alter a record and still leave the summary text the same.
void CListControlRG::refreshSummary() {
    markModified();
    auto rows = replaygain_summary_rows(m_state->replayGainValues);
    if (rows == m_state->replayGainRows) return;
    m_state->replayGainRows = std::move(rows);
    // The new rows are stored even when the list has no summary section; only the redraw is
    // skipped then.
    const std::size_t first = firstRow(sectionSummary);
    if (first == SIZE_MAX) return;
    ++redraws;
    m_list.ReloadItems(zcl::bit_array_range(first, m_state->replayGainRows.size()));
}

void CListControlRG::clearAll() {
    bool changed = false;
    for (auto& r : m_state->replayGainValues)
        if (!(r == unset_record)) {
            r = unset_record;
            changed = true;
        }
    if (!changed) return;
    refreshSummary();
    ++redraws;
    m_list.ReloadData();
}

// Works in two passes over the selection: selected track rows lose their whole record, then
// selected summary rows unset their one kind of value in every record. The summary is rebuilt once
// at the end, so row numbers and summary rows hold still during both passes.
void CListControlRG::requestRemoveSelection() {
    auto& values = m_state->replayGainValues;
    const std::size_t rows = m_list.GetItemCount();
    zcl::bit_array_bytes changedRows(rows);
    bool detailChanged = false, summaryChanged = false;
    for (std::size_t row = 0; row < rows; ++row) {
        if (!m_list.IsItemSelected(row)) continue;
        const auto [kind, index] = locate(row);
        // Tracks past the array's end and records already unset are passed over, so clearing them
        // again does not mark the dialog modified.
        if (kind != sectionDetails || index >= values.size() || values[index] == unset_record) continue;
        values[index] = unset_record;
        changedRows.set(row, true);
        detailChanged = true;
    }
    // The summary rows are read before any of them changes the records.
    std::vector<std::string> selectedSummary;
    for (std::size_t row = 0; row < rows; ++row)
        if (m_list.IsItemSelected(row) && locate(row).first == sectionSummary)
            selectedSummary.push_back(m_state->replayGainRows[locate(row).second].first);
    for (const std::string& name : selectedSummary) {
        const std::pair<std::string, std::string> row{name, {}};
        // The copy shows whether this row's removal altered anything. A summary row with none of
        // the three names falls through the tests and leaves the records equal to it.
        const std::vector<replaygain_record> before = values;
        if (named(row, row_track_gain)) {
            for (auto& r : values)
                r.track_gain = replaygain_record::gain_unset;
        } else if (named(row, row_album_gain)) {
            for (auto& r : values)
                r.album_gain = replaygain_record::gain_unset;
        } else if (named(row, row_total_peak)) {
            for (auto& r : values)
                r.album_peak = r.track_peak = replaygain_record::peak_unset;
        }
        summaryChanged |= values != before;
    }
    // A summary removal can touch every track row and needs a full reload, which covers the detail
    // changes too. Otherwise only the rows collected in changedRows are redrawn.
    if (summaryChanged) {
        ++redraws;
        m_list.ReloadData();
    } else if (detailChanged) {
        ++redraws;
        m_list.ReloadItems(changedRows);
    }
    if (summaryChanged || detailChanged) refreshSummary();
}

// ---- one track ----

namespace {
// This order is the row numbering used by the switches in listGetSubItemText and setCellText, so
// all three must change together. It differs from the columns of the larger list, where both gains
// come before the peaks.
const char* const single_rows[4] = {"Track gain", "Track peak", "Album gain", "Album peak"};
}

void CListControlRGSingle::Create(ui::HWND parent) {
    createWindow(parent);
    addColumns({{"Name", 200}, {"Value", 100}});
    follow();
}

std::string CListControlRGSingle::listGetSubItemText(ctx_t, size_t item, size_t subItem) {
    if (item > 3 || subItem > 1) tlyn_bug_check("ReplayGain list: cell out of range");
    if (subItem == 0) return single_rows[item];
    const replaygain_record r = record(0);
    switch (item) {
    case 0:
        return rg_gain_cell(r.track_gain);
    case 1:
        return rg_peak_cell(r.track_peak);
    case 2:
        return rg_gain_cell(r.album_gain);
    default:
        return rg_peak_cell(r.album_peak);
    }
}

void CListControlRGSingle::listSubItemClicked(ctx_t, size_t item, size_t subItem) {
    // A click on the name opens an editor as well, but setCellText stores text from column 1 only.
    if (item < 4 && subItem < 2) m_list.tableEdit_start(item, subItem);
}

bool CListControlRGSingle::listKeyDown(ctx_t, ui::UINT vkey, ui::UINT, ui::UINT) {
    if (vkey != vk_F2) return false;
    const size_t focus = m_list.GetFocusItem();
    // The focus index is checked against the four rows before the editor is asked to open on the
    // value column.
    return focus < 4 && m_list.tableEdit_start(focus, 1) != nullptr;
}

void CListControlRGSingle::setCellText(std::size_t item, std::size_t column, const std::string& text) {
    if (column != 1 || item > 3) return;
    replaygain_record r = record(0);
    const replaygain_record before = r;
    switch (item) {
    case 0:
        r.track_gain = rg_parse_gain_cell(text);
        break;
    case 1:
        r.track_peak = rg_parse_peak_cell(text);
        break;
    case 2:
        r.album_gain = rg_parse_gain_cell(text);
        break;
    default:
        r.album_peak = rg_parse_peak_cell(text);
        break;
    }
    if (r == before) return;
    auto& values = m_state->replayGainValues;
    // The state may hold no record yet, and the first real edit creates it. The comparison above
    // has already returned for edits that change nothing, so these leave the array empty.
    if (values.empty()) values.resize(1);
    values[0] = r;
    // There is no summary to rebuild here, so the modified flag is set directly and one row is
    // redrawn.
    markModified();
    m_list.ReloadItems(zcl::bit_array_one(item));
}

void CListControlRGSingle::clearAll() {
    auto& values = m_state->replayGainValues;
    // With no record, or one already unset, the dialog stays unmodified.
    if (values.empty() || values[0] == unset_record) return;
    values[0] = unset_record;
    markModified();
    m_list.ReloadData();
}

IPropertiesTab::ptr make_replaygain_tab(ui::HWND parent, const CPropertiesState::ptr& state) {
    // The list type is chosen once from the track count. Zero tracks also take the larger list,
    // which then has no sections and no rows. Create follows construction in both branches, since
    // the window, columns and reload subscription are made there.
    if (state->tracks.get_count() == 1) {
        auto tab = make_properties_tab<CListControlRGSingle>(state);
        tab->Create(parent);
        return tab;
    }
    auto tab = make_properties_tab<CListControlRG>(state);
    tab->Create(parent);
    return tab;
}

} // namespace MultiProperties
