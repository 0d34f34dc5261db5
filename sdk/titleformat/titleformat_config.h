// Stored title-formatting patterns: named scripts, each identified by a GUID,
// that the user edits as advanced settings and that components fetch already
// compiled. Components find the one they want by enumerating the class and
// comparing GUIDs (titleformat_config_find), or take its compiled script in
// one call (titleformat_config_get_compiled).
//
// Changes of a setting reach every config_change_listener.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdk/service/playback_helpers.h"
#include "sdk/service/service.h"
#include "sdk/titleformat/titleformat.h"

namespace zcl {
class string_base;
}

// Position 3 is the GUID, so service_find_by_guid finds these.
class titleformat_config : public service_with_guid {
    TAM_SERVICE_INTERFACE(titleformat_config, service_base,
                          {0x942F5EFE, 0xD68B, 0x4BDE, {0xBA, 0x17, 0xC4, 0x42, 0xA8, 0xB2, 0xA4, 0x45}})
public:
    using ptr = service_ptr_t<titleformat_config>;

    // Position 3 (get_guid): the pattern's GUID. Any thread.
    // Position 4. The label shown in the settings tree (UTF-8). Any thread.
    virtual void get_name(zcl::string_base& out) = 0;
    // Position 5. The current pattern text, the default when none is stored.
    // Any thread.
    virtual void get_pattern(zcl::string_base& out) = 0;
    // Position 6. Stores the text (length SIZE_MAX: up to the terminating
    // zero), then tells every config_change_listener, in registry order, on
    // the caller's thread.
    virtual void set(const char* text, std::size_t length = SIZE_MAX) = 0;
    // Position 7. The pattern text the program ships with. Any thread.
    virtual void get_default_pattern(zcl::string_base& out) = 0;
    // Position 8. The current text compiled (compiled again only when the
    // text changed since the last compilation). False, with slot untouched,
    // while nothing was ever compiled and the text is empty. Any thread.
    virtual bool get_compiled(service_ptr_t<titleformat_object>& slot) = 0;
    // Position 9. The entry's order among its siblings in the settings tree.
    virtual double get_sort_priority() = 0;
};

// Told when a setting changes. Static services; called on the thread that
// changed the setting.
class config_change_listener : public service_base {
    TAM_SERVICE_INTERFACE(config_change_listener, service_base,
                          {0x9F33EDF0, 0xB8F0, 0x4D11, {0xB2, 0x7B, 0x4F, 0xC1, 0xD3, 0xB3, 0x48, 0x9F}})
public:
    // Position 3. setting is the setting's GUID; label its display label;
    // text (length bytes, not necessarily zero-terminated) the new value.
    virtual void on_setting_changed(const GUID& setting, const char* label, const char* text,
                                    std::size_t length) = 0;
};

// The stored patterns the program registers.
namespace titleformat_patterns {
// The default display format of playlist entries.
inline constexpr GUID playlist = {
    0xB905715B, 0x4B26, 0x4E0E, {0xB3, 0xB8, 0xFF, 0x4A, 0x23, 0x2A, 0x42, 0x58}};
inline constexpr GUID main_window_title = {
    0xD02F2D01, 0xBED3, 0x46E8, {0xB6, 0x64, 0x8B, 0x1F, 0x07, 0xE7, 0x8F, 0x69}};
inline constexpr GUID status_bar = {
    0x70B56942, 0x3C37, 0x427B, {0x8D, 0x58, 0x3A, 0x2D, 0xF3, 0xD8, 0x35, 0xBD}};
inline constexpr GUID copy_command = {
    0xA2051E09, 0xA1EA, 0x471B, {0xB1, 0x46, 0x73, 0x75, 0x41, 0x31, 0x05, 0xD2}};
inline constexpr GUID tray_tooltip = {
    0x8E728600, 0x7BBD, 0x4A5C, {0xA0, 0x01, 0x40, 0xA4, 0x50, 0x42, 0x7E, 0xB6}};
// The settings branch that holds them.
inline constexpr GUID branch = {0x44228FE3, 0x9AD8, 0x4180, {0x83, 0xEF, 0xB2, 0x60, 0x11, 0xB2, 0x5B, 0xD2}};
} // namespace titleformat_patterns

// The first stored pattern with the GUID, in registry order; false when none.
// A listed service the registry cannot create is the fatal check. Any thread.
bool titleformat_config_find(const GUID& guid, titleformat_config::ptr& out);

// The compiled script of the stored pattern with the GUID into slot; false
// when there is no such pattern or it gives no script. Any thread.
bool titleformat_config_get_compiled(const GUID& guid, service_ptr_t<titleformat_object>& slot);
