// Columns that components offer to the user-interface module's track lists:
// each a name, a title-formatting script for the cell text and one for the
// sort. The module lists every column of every provider beside its own.
#pragma once

#include <cstdint>

#include "foundation/zcl/stringLite.h"
#include "sdk/service/service.h"

// An index beyond the count is the fatal check. Any thread; none blocks.
class track_list_columns : public service_base {
    TAM_SERVICE_INTERFACE(track_list_columns, service_base,
                          {0x4E75E324, 0xDE05, 0x4BD8, {0x81, 0xE5, 0x9F, 0xF7, 0x3A, 0xD3, 0x73, 0xDC}})
public:
    virtual uint32_t get_column_count() = 0; // 3
    // The column's identity, which a host stores to find it again.
    virtual GUID get_column_guid(uint32_t index) = 0; // 4
    // The name shown in the header and the column menu.
    virtual void get_name(uint32_t index, zcl::string_base& out) = 0; // 5
    // The cell text's title-formatting script.
    virtual void get_display_spec(uint32_t index, zcl::string_base& out) = 0; // 6
    // The script a sort by the column orders by.
    virtual void get_sort_spec(uint32_t index, zcl::string_base& out) = 0; // 7
    // The provider's own flags; a host may leave them unread.
    virtual uint32_t get_flags(uint32_t index) = 0; // 8
};
