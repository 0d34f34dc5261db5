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
#include "sdk/service.h"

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
