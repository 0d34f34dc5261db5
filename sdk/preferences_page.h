// Pages and branches of the Preferences dialog, as components contribute
// them, and the live page objects the dialog keeps while it is open.
// Declarations only; the user-interface shell hosts the dialog. Every
// operation belongs to the main thread.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/zcl/stringLite.h"
#include "platform/system/main_loop.h"
#include "sdk/service/service.h"

// The parent GUID of a top-level page or branch.
inline constexpr GUID preferences_root_guid = {
    0xB9218D23, 0xF73D, 0x4B61, {0xA1, 0xD9, 0xBF, 0xD4, 0x20, 0xCD, 0xAC, 0x77}};

// Where a page's help address starts.
inline constexpr const char* preferences_help_base = "https://help.tamberlyne.org/";

// A page's help address: the base, the program's version, "/preferences/",
// the page's GUID in braces, "/" and the page's name; version, word and name
// escaped byte by byte (letters, digits and "_" kept, space as "+", every
// other byte as "%" and two upper-case hexadecimal digits).
std::string preferences_page_help_url(const GUID& page, const char* name);
// The same address with another word in place of "preferences" (a
// component's name for the help of one of its dialogs).
std::string help_url(const char* word, const GUID& guid, const char* name);

// Flags of preferences_page_instance::get_state.
namespace preferences_state {
inline constexpr uint32_t changed = 1;                 // unsaved edits
inline constexpr uint32_t needs_restart = 2;           // applying needs a program restart
inline constexpr uint32_t needs_restart_playback = 4;  // playback restarts after applying
inline constexpr uint32_t resettable = 8;              // Reset page may be used
inline constexpr uint32_t busy = 16;                   // the page is working: nothing may close or apply
inline constexpr uint32_t refresh_library = 32;        // the library re-reads its folders after applying
inline constexpr uint32_t dark_mode_supported = 65536; // the page draws correctly in dark mode
inline constexpr uint32_t legacy_page = 0x80000000u;   // set only by the dialog's wrapper of a plain window
} // namespace preferences_state

// The host's side of a live page: the page calls on_state_changed whenever
// any of its state flags may have changed (after each edit, when it turns
// busy or idle). Cheap: the dialog updates its buttons later, once.
class preferences_page_callback : public service_base {
    TAM_SERVICE_INTERFACE(preferences_page_callback, service_base,
                          {0x3D26E08E, 0x861C, 0x4599, {0x9C, 0x89, 0xAA, 0xA7, 0x19, 0xAF, 0x50, 0x70}})
public:
    // Position 3.
    virtual void on_state_changed() = 0;
};

// A page living inside the dialog, from its first visit until the dialog
// closes.
class preferences_page_instance : public service_base {
    TAM_SERVICE_INTERFACE(preferences_page_instance, service_base,
                          {0x6893A996, 0xA816, 0x49FE, {0x82, 0xCE, 0x0C, 0xB8, 0x04, 0xA4, 0xCF, 0xEC}})
public:
    // Position 3: preferences_state flags.
    virtual uint32_t get_state() = 0;
    // Position 4: the page's child window, which the dialog sizes and places.
    virtual platform::window_handle get_wnd() = 0;
    // Position 5: writes the page's settings. May throw; the dialog reports it.
    virtual void apply() = 0;
    // Position 6: puts the defaults on the page's controls (the page then
    // reports changed).
    virtual void reset() = 0;
};

class preferences_page : public service_base {
    TAM_SERVICE_INTERFACE(preferences_page, service_base,
                          {0x7255E8D0, 0x3FCF, 0x4781, {0xB9, 0x3B, 0xD0, 0x6C, 0xB8, 0x8D, 0xFA, 0xFA}})
public:
    // Position 3: a plain child window of parent that saves its own settings.
    // Pages with preferences_page_v3 are never created this way.
    virtual platform::window_handle create(platform::window_handle parent) = 0;
    // Position 4: UTF-8.
    virtual const char* get_name() = 0;
    // Position 5.
    virtual GUID get_guid() = 0;
    // Position 6: preferences_root_guid for a top-level page.
    virtual GUID get_parent_guid() = 0;
    // Position 7: whether reset may be called.
    virtual bool reset_query() = 0;
    // Position 8: restores the page's stored settings to their defaults.
    virtual void reset() = 0;
    // Position 9: true with the page's help address in out.
    virtual bool get_help_url(zcl::string_base& out) = 0;
};

class preferences_page_v2 : public preferences_page {
    TAM_SERVICE_INTERFACE(preferences_page_v2, preferences_page,
                          {0xCE4EBC9E, 0xAB20, 0x46F9, {0x92, 0x5F, 0x88, 0x3B, 0x08, 0x4F, 0x05, 0x69}})
public:
    // Position 10: smaller first among siblings.
    virtual double get_sort_priority() = 0;
};

class preferences_page_v3 : public preferences_page_v2 {
    TAM_SERVICE_INTERFACE(preferences_page_v3, preferences_page_v2,
                          {0xD6D0F741, 0x9F17, 0x4DF8, {0x9D, 0x5C, 0x87, 0xF2, 0x8B, 0x1F, 0x0E, 0x64}})
public:
    // Position 11: a new live page with its window a child of parent. May
    // throw; the dialog then shows the error in the page's place.
    virtual service_ptr_t<preferences_page_instance>
    instantiate(platform::window_handle parent, service_ptr_t<preferences_page_callback> callback) = 0;
};

class preferences_page_v4 : public preferences_page_v3 {
    TAM_SERVICE_INTERFACE(preferences_page_v4, preferences_page_v3,
                          {0x76227DAB, 0xC740, 0x4D49, {0xA2, 0xE2, 0x50, 0x80, 0x13, 0x0E, 0xF6, 0xBA}})
public:
    // Position 12: true keeps the page out of the tree.
    virtual bool is_hidden() = 0;
};

// What most pages made through instantiate share: no plain window, nothing
// for the service's own reset, no help address, sort priority 0, never
// hidden. A page names itself, its place and how its instances are made.
class preferences_page_instantiable : public preferences_page_v4 {
public:
    platform::window_handle create(platform::window_handle) override { return {}; }
    bool reset_query() override { return false; }
    void reset() override {}
    bool get_help_url(zcl::string_base&) override { return false; }
    double get_sort_priority() override { return 0.0; }
    bool is_hidden() override { return false; }
};

// A node of the tree without a page of its own.
class preferences_branch : public service_base {
    TAM_SERVICE_INTERFACE(preferences_branch, service_base,
                          {0x8146A883, 0xF146, 0x401B, {0xBA, 0xF6, 0x4F, 0xB2, 0xE3, 0x06, 0xF2, 0xEB}})
public:
    // Positions 3 to 5.
    virtual const char* get_name() = 0;
    virtual GUID get_guid() = 0;
    virtual GUID get_parent_guid() = 0;
};

class preferences_branch_v2 : public preferences_branch {
    TAM_SERVICE_INTERFACE(preferences_branch_v2, preferences_branch,
                          {0x167EBEB9, 0x8334, 0x4B21, {0xAF, 0x58, 0xA7, 0x40, 0xA5, 0xD5, 0xB6, 0x66}})
public:
    // Position 6.
    virtual double get_sort_priority() = 0;
};

// A branch with a fixed GUID, parent and name and sort priority 0.
class preferences_branch_impl : public preferences_branch_v2 {
public:
    preferences_branch_impl(const GUID& guid, const GUID& parent, const char* name)
        : m_guid(guid), m_parent(parent), m_name(name) {}
    const char* get_name() override { return m_name.c_str(); }
    GUID get_guid() override { return m_guid; }
    GUID get_parent_guid() override { return m_parent; }
    double get_sort_priority() override { return 0.0; }

private:
    GUID m_guid;
    GUID m_parent;
    std::string m_name;
};

// A static branch that registers itself: declare one at namespace scope.
using preferences_branch_factory = service_factory_single_t<preferences_branch_impl, preferences_branch>;
