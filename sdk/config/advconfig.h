// Advanced-settings entries: small services, registered by any module, that
// each hold one value (a checkbox, a radio button or a text) and name the
// branch they sit in. Branches are entries of the same class that only group
// others. The core's settings tree finds them all by enumerating the class of
// advconfig_item and tells the kinds apart by querying the interfaces below.
//
// Interfaces only: operations keep their positions (after release, add_ref
// and service_query), since modules built apart call through them. Entries
// hold no state of their own beyond what they were declared with; reads and
// writes may come from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/zcl/stringLite.h"
#include "sdk/service/service.h"

class advconfig_item : public service_base {
    TAM_SERVICE_INTERFACE(advconfig_item, service_base,
                          {0x7E84602E, 0xDC49, 0x4047, {0xAA, 0xEE, 0x63, 0x71, 0x8B, 0xBC, 0x5A, 0x1F}})
public:
    // 3. The label shown in the tree (UTF-8).
    virtual void get_name(zcl::string_base& out) = 0;
    // 4. The entry's own GUID.
    virtual GUID get_guid() = 0;
    // 5. The GUID of the branch the entry sits in.
    virtual GUID get_parent() = 0;
    // 6. Returns the stored value to its default (nothing for a branch).
    virtual void reset() = 0;
    // 7. Smaller first among siblings.
    virtual double get_sort_priority() = 0;
};

// Answering this query is what makes an entry a branch.
class advconfig_branch_item : public advconfig_item {
    TAM_SERVICE_INTERFACE(advconfig_branch_item, advconfig_item,
                          {0x6A60B472, 0x91AC, 0x4681, {0x9D, 0xC2, 0x76, 0xC9, 0x94, 0x00, 0x5B, 0x63}})
};

class advconfig_checkbox_item : public advconfig_item {
    TAM_SERVICE_INTERFACE(advconfig_checkbox_item, advconfig_item,
                          {0x5243ABA4, 0x2A3D, 0x4627, {0x88, 0xEF, 0xCE, 0xE3, 0x76, 0x1C, 0x07, 0x9C}})
public:
    // 8. The stored value, the default when none is stored.
    virtual bool get_state() = 0;
    // 9.
    virtual void set_state(bool state) = 0;
    // 10. True for a radio button: siblings that are radio buttons form one
    // group in which exactly one is meant to be on.
    virtual bool is_radio() = 0;
};

class advconfig_checkbox_item_v2 : public advconfig_checkbox_item {
    TAM_SERVICE_INTERFACE(advconfig_checkbox_item_v2, advconfig_checkbox_item,
                          {0xE29B37D0, 0xA957, 0x4A85, {0x82, 0x40, 0x1E, 0x96, 0xC7, 0x29, 0xB6, 0x69}})
public:
    // 11.
    virtual bool get_default_state() = 0;
    // 12. Bits the preferences host acts on when the value changes (0x02
    // restart the program, 0x04 restart playback, 0x20 the host's own).
    virtual uint32_t get_preferences_flags() = 0;
};

class advconfig_string_item : public advconfig_item {
    TAM_SERVICE_INTERFACE(advconfig_string_item, advconfig_item,
                          {0x185D582D, 0xFBD8, 0x4DB3, {0xBE, 0x23, 0x47, 0xAA, 0xC6, 0x75, 0xFC, 0x11}})
public:
    // Flag bits of get_flags.
    enum : uint32_t {
        flag_is_numeric = 0x01,
        flag_is_signed = 0x02,
        flag_is_decimal = 0x10,
    };

    // 8. The stored text, the default when none is stored.
    virtual void get_state(zcl::string_base& out) = 0;
    // 9. length SIZE_MAX means up to the terminating zero.
    virtual void set_state(const char* text, std::size_t length = SIZE_MAX) = 0;
    // 10.
    virtual uint32_t get_flags() = 0;
};

class advconfig_string_item_v2 : public advconfig_string_item {
    TAM_SERVICE_INTERFACE(advconfig_string_item_v2, advconfig_string_item,
                          {0x2EC9B1FA, 0xE1E4, 0x42F0, {0x87, 0x97, 0x4A, 0x63, 0x16, 0x94, 0x86, 0xBC}})
public:
    // 11.
    virtual void get_default_state(zcl::string_base& out) = 0;
    // 12. The corrected form of a typed value.
    virtual void validate(const char* text, zcl::string_base& out) = 0;
    // 13. As advconfig_checkbox_item_v2::get_preferences_flags.
    virtual uint32_t get_preferences_flags() = 0;
};

// The GUID of the root of the tree, which every top-level branch names as its
// parent.
inline constexpr GUID advconfig_root_guid = {
    0x34949F34, 0xE655, 0x4F09, {0xBA, 0x50, 0xFA, 0xEB, 0x4D, 0x9B, 0x77, 0x69}};

// The standard branches every module and plug-in hangs its entries under
// (the program registers them once).
inline constexpr GUID advconfig_branch_decoding = {
    0x904C272B, 0x2317, 0x4C3C, {0xB2, 0xFF, 0xC5, 0xA0, 0x12, 0x5E, 0x2C, 0xC2}};
inline constexpr GUID advconfig_branch_tagging = {
    0xE8FE273F, 0xDD00, 0x476E, {0xA7, 0x90, 0xE5, 0x9D, 0xF6, 0xB8, 0xF8, 0xD4}};
// "General" inside Tagging.
inline constexpr GUID advconfig_branch_tagging_general = {
    0x1A7757DE, 0x55BD, 0x4C25, {0xB2, 0xF9, 0xC6, 0x3A, 0x85, 0x00, 0xBA, 0xED}};
inline constexpr GUID advconfig_branch_tools = {
    0x35365484, 0xCC58, 0x4926, {0x97, 0xE1, 0x5E, 0x63, 0xF3, 0xAB, 0xB9, 0xE2}};
inline constexpr GUID advconfig_branch_playback = {
    0xC48D430D, 0x0112, 0x4922, {0x97, 0x23, 0x28, 0x38, 0xC7, 0xD9, 0x7D, 0xD7}};
inline constexpr GUID advconfig_branch_display = {
    0x6C4BC1C8, 0xBAF4, 0x40C3, {0x9D, 0xB1, 0x09, 0x50, 0x7F, 0x0C, 0x0C, 0xB9}};
inline constexpr GUID advconfig_branch_general = {
    0x534DC6E3, 0x29A2, 0x42F4, {0xAB, 0x49, 0x5A, 0x02, 0x71, 0x9B, 0x1D, 0x0A}};
inline constexpr GUID advconfig_branch_debugging = {
    0xC375447D, 0x58E6, 0x4FD5, {0xBD, 0xD8, 0x99, 0xFA, 0xEF, 0x7B, 0x30, 0x9F}};
// Inside Display.
inline constexpr GUID advconfig_branch_vis = {
    0xEA1017C6, 0x0298, 0x446C, {0xB6, 0xC7, 0xBD, 0xF9, 0x1E, 0xD8, 0x12, 0xEE}};
// Inside Display.
inline constexpr GUID advconfig_branch_album_art = {
    0xE21C1275, 0x52C9, 0x4528, {0x82, 0xA3, 0x1D, 0xFB, 0x46, 0xF3, 0x54, 0x56}};
// "Embedded and external" inside Album art.
inline constexpr GUID advconfig_branch_album_art_sources = {
    0xC6140C3D, 0xCC24, 0x4758, {0x90, 0x75, 0xAB, 0xF2, 0x85, 0x0D, 0x64, 0x15}};

// The checkbox "core.seeHiddenFiles" (under Tools): whether adding whole
// folders or the media library takes hidden files and folders too. Read it
// through advconfig_find_by_guid.
inline constexpr GUID advconfig_see_hidden_files_guid = {
    0x2F9F4956, 0x363F, 0x4045, {0x95, 0x31, 0x60, 0x3B, 0x1B, 0xF3, 0x9B, 0xA8}};
