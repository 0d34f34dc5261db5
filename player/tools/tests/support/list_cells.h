// The cells of a list control as it shows them, row by row, for the tests
// of the tools' dialogs. Header only.
#pragma once

#include <string>
#include <vector>

#include "uilib/list/CListControlOwnerData.h"

namespace tool_test {

inline std::vector<std::vector<std::string>> list_cells(const CListControlOwnerData* list) {
    std::vector<std::vector<std::string>> out;
    if (!list) return out;
    for (std::size_t item = 0; item < list->GetItemCount(); ++item) {
        std::vector<std::string> row;
        for (std::size_t c = 0; c < list->GetColumnCount(); ++c) {
            std::string text;
            list->GetSubItemText(item, c, text);
            row.push_back(text);
        }
        out.push_back(std::move(row));
    }
    return out;
}

} // namespace tool_test
