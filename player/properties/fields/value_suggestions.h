// What cell editors of field names and values offer while the user types:
// the library's known values of a field and the field-name suggestion
// history, as completion sources of the in-place editor.
//
// Main thread.
#pragma once

#include "platform/ui/controls/auto_complete.h"
#include "sdk/metadb/library_autocomplete.h"
#include "uilib/list/table_edit.h"

#include <string>
#include <vector>

namespace MultiProperties {

// The library's values of a field as a completion source; its clones share
// the values, each with a position of its own.
class library_values final : public ui::ref_counted<library_values, ui::IEnumString> {
public:
    explicit library_values(value_enumerator::ptr values) : m_values(std::move(values)) {}

    ui::HRESULT QueryInterface(ui::REFIID iid, void** out) override;
    ui::HRESULT Next(ui::ULONG count, char** out, ui::ULONG* fetched) override;
    ui::HRESULT Skip(ui::ULONG count) override;
    ui::HRESULT Reset() override;
    ui::HRESULT Clone(ui::IEnumString** out) override;

private:
    value_enumerator::ptr m_values;
};

// The values the library knows for the field, suggested as the user types,
// appended to the typed text only when append is set; not valid (no
// suggestions) for an empty name or a field the library does not complete.
InPlaceEdit::completion_info value_suggestions(library_autocomplete_background& library, const char* field,
                                               bool append);

// The field-name suggestions, suggested and appended.
InPlaceEdit::completion_info field_name_completion(const std::vector<std::string>& names);

} // namespace MultiProperties
