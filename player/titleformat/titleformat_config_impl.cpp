// Stored patterns: reading and writing the text through the settings entry,
// telling the change listeners, and compiling on demand.
#include "player/titleformat/titleformat_config_impl.h"

#include <cstring>

#include "foundation/zcl/format.h"
#include "foundation/zcl/stringLite.h"

namespace tlyn_titleformat {

// The same guid gives the same key, and the factory below names the settings entry with it;
// another form would name another entry.
std::string titleformat_config_key(const GUID& guid) {
    return std::string("titleformat.") + zcl::guid_to_text(guid).c_str();
}

titleformat_config_impl::titleformat_config_impl(advconfig_entry_string& entry, const GUID& guid,
                                                 const char* label)
    : m_entry(entry), m_guid(guid), m_label(label) {}

void titleformat_config_impl::get_name(zcl::string_base& out) {
    out.set_bounded(m_label.c_str());
}

void titleformat_config_impl::get_pattern(zcl::string_base& out) {
    m_entry.get_state(out);
}

void titleformat_config_impl::get_default_pattern(zcl::string_base& out) {
    m_entry.get_default_state(out);
}

// A length of SIZE_MAX means the text is zero-terminated. Null becomes an empty text whatever the
// length, and "ab\0cd" with length 5 is stored as "ab".
void titleformat_config_impl::set(const char* text, std::size_t length) {
    if (!text) text = "";
    // The stored text ends at an embedded NUL; listeners hear that same text.
    length = length == SIZE_MAX ? std::strlen(text) : strnlen(text, length);
    // Stored before the listeners hear of it, and without taking m_lock. The compiled script is
    // left alone: get_compiled notices the new text itself.
    m_entry.set_state(text, length);
    service_enum_t<config_change_listener> listeners;
    service_ptr_t<config_change_listener> listener;
    while (listeners.next(listener))
        listener->on_setting_changed(m_guid, m_label.c_str(), text, length);
}

bool titleformat_config_impl::get_compiled(service_ptr_t<titleformat_object>& slot) {
    zcl::stringLite text;
    m_entry.get_state(text);
    // Held through the compile, so threads arriving together wait and then share one result.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_compiled_text != text.c_str()) {
        // Compiled into a local first: if that throws, m_script and m_compiled_text still belong
        // together.
        service_ptr_t<titleformat_object> script;
        titleformat_compiler::get()->compile(script, text.c_str());
        m_script = script;
        m_compiled_text = text.c_str();
    }
    // Without a script the caller's slot stays untouched.
    if (m_script.is_empty()) return false;
    slot = m_script;
    return true;
}

// m_service is built from m_entry's instance, so m_entry must be declared first in the class. The
// key's pointer is valid only while m_entry is being constructed.
titleformat_config_factory::titleformat_config_factory(const char* label, const GUID& guid,
                                                       const char* default_text, double priority)
    : m_entry(label, titleformat_config_key(guid).c_str(), guid, titleformat_patterns::branch, priority,
              default_text),
      m_service(m_entry.get_static_instance(), guid, label) {}

} // namespace tlyn_titleformat
