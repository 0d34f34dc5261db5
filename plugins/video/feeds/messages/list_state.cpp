#include "plugins/video/feeds/messages/list_state.h"

#include "plugins/video/feeds/messages/stored_message.h"

namespace messages {
namespace {

// a * b / c rounded to nearest, halves away from zero.
int32_t MulDiv(int64_t a, int64_t b, int64_t c) {
    const int64_t product = a * b;
    const int64_t half = c / 2;
    return int32_t(product >= 0 ? (product + half) / c : (product - half) / c);
}

} // namespace

lvctrl::State CaptureState(const ListRows& rows, int32_t scroll_position, int32_t row_height, bool group_view) {
    lvctrl::State state;
    for (std::size_t i = 0; i < rows.selected.size(); ++i)
        if (rows.selected[i]) state.add_selected(int32_t(i));
    state.set_scroll(group_view || scroll_position == 0 ? scroll_position : scroll_position * row_height);
    const int32_t count = int32_t(rows.selected.size());
    state.set_focused(rows.focused >= 0 && rows.focused < count ? rows.focused : -1);
    return state;
}

void ApplyState(const lvctrl::State& state, ListRows& rows) {
    const int64_t count = int64_t(rows.selected.size());
    for (const int32_t index : state.selected())
        if (index >= 0 && index < count) rows.selected[std::size_t(index)] = true;
    if (state.focused() >= 0 && state.focused() < count) rows.focused = state.focused();
    if (state.scroll() != 0) rows.scroll += state.scroll();
}

std::vector<LcsColumn> ApplyColumns(std::vector<LcsColumn> table, const list_column_select::Settings& stored,
                                    int32_t dpi) {
    for (LcsColumn& column : table) column.order = -1;
    // A writer that stored a resolution of 0 or less measured nothing we
    // can scale from; its widths are taken as they are.
    const int32_t stored_dpi = stored.dpi() > 0 ? stored.dpi() : dpi;
    for (const auto& saved : stored.columns()) {
        for (LcsColumn& column : table) {
            if (column.id != saved.id()) continue;
            column.shown = saved.visible();
            if (saved.width() > 0) column.width = MulDiv(saved.width(), dpi, stored_dpi);
            else if (saved.width() < 0) column.width = saved.width();
            column.order = saved.order();
            break;
        }
    }
    return table;
}

list_column_select::Settings CaptureColumns(const std::vector<LcsColumn>& columns, int32_t dpi) {
    list_column_select::Settings settings;
    settings.set_dpi(dpi);
    for (const LcsColumn& column : columns) {
        auto* saved = settings.add_columns();
        saved->set_id(column.id);
        saved->set_visible(column.shown);
        saved->set_width(column.width);
        saved->set_order(column.shown ? column.order : -1);
    }
    return settings;
}

std::vector<LcsColumn> LoadColumnsFile(const std::string& path, std::vector<LcsColumn> table, int32_t dpi) {
    list_column_select::Settings stored;
    if (!LoadMessageFile(path, stored)) stored.Clear();
    return ApplyColumns(std::move(table), stored, dpi);
}

bool SaveColumnsFile(const std::string& path, const std::vector<LcsColumn>& columns, int32_t dpi) {
    return SaveMessageFile(path, CaptureColumns(columns, dpi));
}

} // namespace messages
