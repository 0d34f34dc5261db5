// Completion sources for field names and values.
#include "player/properties/fields/value_suggestions.h"

#include "platform/ui/core/com.h"
#include "sdk/config/advconfig_impl.h"

#include <cstring>

namespace MultiProperties {

namespace {

constexpr GUID auto_append_guid = {
    0x2F1398A1, 0xAB53, 0x4B5F, {0xBB, 0xFA, 0x1F, 0x5A, 0x7C, 0xFF, 0x2C, 0xB5}};
constexpr GUID properties_branch_guid = {
    0x5D59D46E, 0x6B72, 0x48D1, {0xAE, 0xB4, 0x55, 0x86, 0x85, 0x10, 0x27, 0x0E}};

advconfig_checkbox_factory g_auto_append("Automatically append suggested values", "properties.autoAppendSuggested",
                                         auto_append_guid, properties_branch_guid, 0.0, false, 0);

} // namespace

ui::HRESULT library_values::QueryInterface(ui::REFIID iid, void** out) {
    if (!out) return ui::E_POINTER;
    *out = nullptr;
    if (!(iid == ui::IID_IUnknown) && !(iid == ui::IID_IEnumString)) return ui::E_NOINTERFACE;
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
        auto* copy = static_cast<char*>(ui::CoTaskMemAlloc(values[n].size() + 1));
        if (!copy) break;
        std::memcpy(copy, values[n].c_str(), values[n].size() + 1);
        out[n] = copy;
    }
    if (fetched) *fetched = n;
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

bool properties_auto_append_suggested() {
    return g_auto_append.get_static_instance().get_state();
}

} // namespace MultiProperties
