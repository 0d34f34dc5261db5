// The field tools the Metadata tab opens from its menus, supplied by the tag
// tools at start-up: the editor of one field, the format-from-other-fields
// dialog and the auto-fill dialog. A tool not supplied is not offered.
//
// Main thread.
#pragma once

#include "platform/ui/core/types.h"
#include "player/properties/fields/field_model.h"
#include "sdk/metadb/file_info.h"
#include "sdk/metadb/metadb.h"
#include "sdk/metadb/metadb_io.h"

#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace MultiProperties {

// One track of the format dialog: its info with the pending edits, and the
// slot the dialog fills with the new value.
struct format_row {
    metadb_handle_ptr track;
    file_info_impl info;
    std::string value;
};
using format_rows = std::vector<format_row>;

struct field_tools_t {
    // The editor of one field (a working copy) with one label per track;
    // done(1) hands the copy back.
    std::function<ui::HWND(ui::HWND parent, metaFieldPtr field, const fieldInfo_t& info,
                           std::vector<std::string> labels, std::function<void(int)> done)>
        editValue;
    // New values of one field from a script; done(1) leaves them in the rows.
    std::function<ui::HWND(ui::HWND parent, std::shared_ptr<format_rows> rows, std::string title,
                           std::function<void(int)> done)>
        formatFromOtherFields;
    // Values of several fields read out of the tracks by a pattern; done(1)
    // leaves them in the working copy of the field list.
    std::function<ui::HWND(ui::HWND parent, metadb_handle_list_t tracks, service_ptr_t<file_info_filter> infoSource,
                           std::shared_ptr<fieldList_t> fields, const fieldInfo_t& info, std::function<void(int)> done)>
        autoFill;
};

void register_field_tools(field_tools_t tools);
const field_tools_t& field_tools();

} // namespace MultiProperties

namespace MultiProperties {

// The info source of the field tools: a track's info with its metadata
// replaced by the fields' current values for it (and the ReplayGain values
// when given); other tracks are left alone. Any thread.
service_ptr_t<file_info_filter> make_field_info_source(const fieldList_t& fields, const metadb_handle_list_t& tracks,
                                                       std::optional<std::vector<replaygain_record>> replayGain);

} // namespace MultiProperties
