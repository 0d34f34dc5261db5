// How a list control is left and found again: the selected rows, scroll
// offset and focused row (lvctrl::State), and the column choice with widths
// (list_column_select::Settings) kept in a file of its own. The control is
// modelled by the few values these need. Pure functions apart from the
// files; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/video/feeds/messages/list_column_order.pb.h"
#include "plugins/video/feeds/messages/listviewctrl_state.pb.h"

namespace messages {

// The rows of a list control as far as the state touches them.
struct ListRows {
    std::vector<bool> selected; // one per row
    int32_t focused = -1;
    int32_t scroll = 0; // pixels from the top
};

// Capture: scroll_position is the control's vertical position, in rows
// unless the control is in group view (then pixels).
lvctrl::State CaptureState(const ListRows& rows, int32_t scroll_position, int32_t row_height, bool group_view);
// Apply to a freshly filled list: indices outside the rows are ignored.
void ApplyState(const lvctrl::State& state, ListRows& rows);

// One column of a list with a column chooser.
struct LcsColumn {
    int32_t id = 0;
    int32_t title = 0;     // text number of the header
    int32_t alignment = 0; // 0 left, 1 right, 2 centred
    bool shown = true;
    int32_t width = 0;  // negative: dialog units; positive: pixels
    int32_t order = -1; // display position, -1 for none
};

// The table with the stored settings applied: every order reset to -1, a
// stored column of an unknown id dropped, a non-zero width taken (a positive
// one scaled from the stored dpi to dpi, rounded).
std::vector<LcsColumn> ApplyColumns(std::vector<LcsColumn> table, const list_column_select::Settings& stored,
                                    int32_t dpi);
// The settings of columns as shown now (width and order of the shown ones
// are the control's; a hidden one keeps the table's width and order -1).
list_column_select::Settings CaptureColumns(const std::vector<LcsColumn>& columns, int32_t dpi);

// A missing or damaged file leaves the table's defaults (orders -1).
std::vector<LcsColumn> LoadColumnsFile(const std::string& path, std::vector<LcsColumn> table, int32_t dpi);
bool SaveColumnsFile(const std::string& path, const std::vector<LcsColumn>& columns, int32_t dpi);

} // namespace messages
