// The stored title-formatting patterns: each one an advanced-settings text
// entry under "titleformat.<GUID>" plus a titleformat_config service that
// hands out the text compiled, compiling again only when the text changed.
//
// Declare one as a global of the module:
//     titleformat_config_factory g_pattern("Label", patternGuid, "%title%", 1.0);
#pragma once

#include <mutex>
#include <string>

#include "sdk/config/advconfig_impl.h"
#include "sdk/titleformat/titleformat_config.h"

namespace tlyn_titleformat {

// "titleformat." followed by the GUID in upper-case hexadecimal groups
// 8-4-4-4-12 without braces: where the pattern's text is stored.
std::string titleformat_config_key(const GUID& guid);

// One pattern's service. Lives as long as the module; counting does nothing.
// Any thread.
class titleformat_config_impl : public titleformat_config {
public:
    titleformat_config_impl(advconfig_entry_string& entry, const GUID& guid, const char* label);

    GUID get_guid() override { return m_guid; }
    void get_name(zcl::string_base& out) override;
    void get_pattern(zcl::string_base& out) override;
    void set(const char* text, std::size_t length) override;
    void get_default_pattern(zcl::string_base& out) override;
    bool get_compiled(service_ptr_t<titleformat_object>& slot) override;
    double get_sort_priority() override { return m_entry.get_sort_priority(); }

private:
    advconfig_entry_string& m_entry;
    const GUID m_guid;
    const std::string m_label;
    // Guards the two below, so that comparing, compiling and storing is one
    // step per pattern even when several threads ask at once.
    std::mutex m_lock;
    // The text m_script was compiled from; empty with no script at first.
    std::string m_compiled_text;
    service_ptr_t<titleformat_object> m_script;
};

// The global of one pattern: its settings entry (found by the settings tree
// and as a configuration variable under the pattern's GUID) and its service.
class titleformat_config_factory {
public:
    titleformat_config_factory(const char* label, const GUID& guid, const char* default_text,
                               double priority);

    titleformat_config_impl& get_static_instance() noexcept { return m_service.get_static_instance(); }
    advconfig_entry_string& entry() noexcept { return m_entry.get_static_instance(); }

private:
    advconfig_string_factory m_entry;
    service_factory_single_t<titleformat_config_impl, titleformat_config> m_service;
};

} // namespace tlyn_titleformat
