// Completion sources for field names and values.
#include "player/properties/fields/value_suggestions.h"

#include "platform/ui/core/com.h"

#include <cstring>

namespace MultiProperties {

// Feeds the in-place editor's auto-completion from two sources, the library's known values of a
// field and a plain list of names. value_suggestions asks the library for an enumerator and wraps
// it in library_values, whose COM methods forward to it. Both builder functions return a
// completion_info, and valid is set only once a source is in place.
ui::HRESULT library_values::QueryInterface(ui::REFIID iid, void** out) {
    if (!out) return ui::E_POINTER;
    *out = nullptr;
    if (!(iid == ui::IID_IUnknown) && !(iid == ui::IID_IEnumString)) return ui::E_NOINTERFACE;
    // COM hands the caller a reference of its own, so the count goes up before the pointer is
    // given out.
    AddRef();
    *out = static_cast<ui::IEnumString*>(this);
    return ui::S_OK;
}

ui::HRESULT library_values::Next(ui::ULONG count, char** out, ui::ULONG* fetched) {
    if (!out && count > 0) return ui::E_POINTER;
    std::vector<std::string> values(count);
    std::size_t got = 0;
    m_values->next(count, values.data(), &got);
    ui::ULONG n = 0;
    for (; n < got; ++n) {
        // Each string is a separate copy with its terminator, allocated by the COM task allocator
        // because the caller frees it with CoTaskMemFree.
        auto* copy = static_cast<char*>(ui::CoTaskMemAlloc(values[n].size() + 1));
        if (!copy) break;
        std::memcpy(copy, values[n].c_str(), values[n].size() + 1);
        out[n] = copy;
    }
    if (fetched) *fetched = n;
    // S_OK means the full count was delivered: asking for 10 with 3 left sets fetched to 3 and
    // returns S_FALSE.
    return n == count ? ui::S_OK : ui::S_FALSE;
}

ui::HRESULT library_values::Skip(ui::ULONG count) {
    return m_values->skip(count) == value_enumerator_result::ok ? ui::S_OK : ui::S_FALSE;
}

ui::HRESULT library_values::Reset() {
    m_values->reset();
    return ui::S_OK;
}

ui::HRESULT library_values::Clone(ui::IEnumString** out) {
    if (!out) return ui::E_POINTER;
    *out = new library_values(m_values->clone());
    return ui::S_OK;
}

InPlaceEdit::completion_info value_suggestions(library_autocomplete_background& library, const char* field,
                                               bool append) {
    InPlaceEdit::completion_info info;
    if (!field || !*field) return info;
    value_enumerator::ptr values;
    if (!library.get_values(field, values) || values.is_empty()) return info;
    // attach takes over the reference the new object starts with, so none is added here.
    info.source = ui::com_ptr<ui::IEnumString>::attach(new library_values(std::move(values)));
    info.options = ui::ACO_AUTOSUGGEST | (append ? ui::ACO_AUTOAPPEND : 0);
    info.valid = true;
    return info;
}

InPlaceEdit::completion_info field_name_completion(const std::vector<std::string>& names) {
    InPlaceEdit::completion_info info;
    ui::auto_complete_strings* strings = ui::auto_complete_strings::create();
    for (const std::string& name : names)
        strings->add(name.c_str());
    info.source = ui::com_ptr<ui::IEnumString>::attach(strings);
    info.options = ui::ACO_AUTOSUGGEST | ui::ACO_AUTOAPPEND;
    info.valid = true;
    return info;
}

} // namespace MultiProperties
