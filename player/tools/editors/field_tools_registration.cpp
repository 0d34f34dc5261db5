// Supplies the Properties dialog's Metadata tab with the field tools: the
// value editors, the format-from-other-fields dialog and auto-fill.
#include "player/properties/tabs/field_tools.h"
#include "player/tools/autofill/ui/autofill_dialog.h"
#include "player/tools/editors/field_value_editors.h"
#include "player/tools/editors/format_dialog.h"

namespace MultiProperties {

namespace {

const bool g_registered = [] {
    field_tools_t tools;
    tools.editValue = [](ui::HWND parent, metaFieldPtr field, const fieldInfo_t& info, std::vector<std::string> labels,
                         std::function<void(int)> done) {
        if (field->trackCount() == 1) return CFieldValueEditorSingle_open(parent, field, info, std::move(done));
        return CFieldValueEditorMulti_open(parent, field, info, std::move(labels), std::move(done));
    };
    tools.formatFromOtherFields = &format_from_other_fields_dialog;
    tools.autoFill = &autofill::CAutoFillDialog_open;
    register_field_tools(std::move(tools));
    return true;
}();

} // namespace

} // namespace MultiProperties
