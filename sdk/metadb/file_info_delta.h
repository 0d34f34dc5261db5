// How one track info record differs from another, replayable onto a third.
// Decoders report changing stream info as whole records; the difference
// against the previous report is applied to the player's own copy of the
// now-playing info, so that fields others set there (info filters, say)
// survive.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "foundation/zcl/stringLite.h"
#include "sdk/metadb/file_info.h"
#include "sdk/service/service.h"

// A built delta is never modified; apply only reads it, so one delta may be
// applied from several threads at once, each to its own record.
struct file_info_delta {
    // Field names order ignoring ASCII case (other bytes by signed value), so
    // names that differ only in ASCII case are one name.
    struct name_less {
        using is_transparent = void;
        bool operator()(const char* a, const char* b) const;
        bool operator()(const zcl::stringLite& a, const zcl::stringLite& b) const {
            return (*this)(a.c_str(), b.c_str());
        }
        bool operator()(const zcl::stringLite& a, const char* b) const { return (*this)(a.c_str(), b); }
        bool operator()(const char* a, const zcl::stringLite& b) const { return (*this)(a, b.c_str()); }
    };

    // The difference from old_info to new_info. Throws std::bad_alloc.
    file_info_delta(const file_info& old_info, const file_info& new_info);

    // Changes info so that the recorded differences hold in it. Unchanged
    // fields keep their order; changed and new ones end up after them in
    // ascending name order. Fields that info lacks are added; removing a
    // field it lacks does nothing.
    void apply(file_info& info) const;

    std::optional<double> length;
    std::optional<float> trackGain;
    std::optional<float> albumGain;
    std::optional<float> trackPeak;
    std::optional<float> albumPeak;
    // Names present in the old record and absent from the new one.
    std::set<zcl::stringLite, name_less> removedMeta;
    std::set<zcl::stringLite, name_less> removedInfo;
    // New or changed fields with their new values (in the new record's order).
    std::map<zcl::stringLite, std::vector<zcl::stringLite>, name_less> changedMeta;
    std::map<zcl::stringLite, zcl::stringLite, name_less> changedInfo;
};

// The info-change service: carries one delta between components.
class file_info_change : public service_base {
    TAM_SERVICE_INTERFACE(file_info_change, service_base,
                          {0x45D0B800, 0xDE83, 0x4A77, {0xAD, 0x34, 0x3F, 0x84, 0x2D, 0x40, 0xE7, 0x95}})
public:
    // Position 3: file_info_delta::apply. Any thread, each with its own record.
    virtual void apply(file_info& info) const = 0;
};

// A new info-change service holding the delta from old_info to new_info; the
// returned pointer holds its only reference. Throws std::bad_alloc.
service_ptr_t<file_info_change> file_info_delta_create(const file_info& old_info, const file_info& new_info);
