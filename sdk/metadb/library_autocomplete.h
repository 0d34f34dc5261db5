// Completions for edit boxes from the media library: the values that a field,
// or a field grouped with it, has on any library track. The groups come from
// the setting "library.autoComplete.fields": groups separated by ";", field
// names inside a group by "+" (by default the artist-like fields together,
// and the genres).
//
// The values come as a value_enumerator: a cursor over a list of UTF-8
// texts that its clones share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sdk/service/service.h"

// Results of the enumerator's operations.
namespace value_enumerator_result {
inline constexpr int32_t ok = 0;
// The list ended before the count was reached.
inline constexpr int32_t end_of_list = 1;
inline constexpr int32_t invalid_argument = static_cast<int32_t>(0x80070057u);
} // namespace value_enumerator_result

// A cursor over a list of values. Clones share the list (one lock guards it:
// the list may be filled by the main thread while a reader on another thread
// walks it) but each has a position of its own. Any thread.
class value_enumerator : public service_base {
    TAM_SERVICE_INTERFACE(value_enumerator, service_base,
                          {0xA016FDF5, 0x3CA9, 0x4D21, {0x82, 0x28, 0xFE, 0xDC, 0xA7, 0xB8, 0xF2, 0xDD}})
public:
    using ptr = service_ptr_t<value_enumerator>;

    // Position 3. Copies up to count values from the current position into
    // out[0..], advances past them and stores how many were copied in
    // *fetched when fetched is not null. ok when count values were copied,
    // end_of_list when the list ended first; invalid_argument (nothing done)
    // when out is null.
    virtual int32_t next(std::size_t count, std::string* out, std::size_t* fetched) = 0;
    // Position 4. Advances by count; end_of_list when the list ends first.
    virtual int32_t skip(std::size_t count) = 0;
    // Position 5. Back to the first value.
    virtual void reset() = 0;
    // Position 6. A new cursor over the same list at the same position.
    virtual ptr clone() = 0;
};

// Gathers at once, on the calling thread. One static instance.
class library_autocomplete_now : public service_base {
    TAM_SERVICE_INTERFACE(library_autocomplete_now, service_base,
                          {0x4B976E34, 0xF05A, 0x4DA4, {0xAD, 0x65, 0x71, 0x9C, 0xDF, 0x0D, 0xED, 0xAE}})
public:
    // Position 3. The values of the field's group over every library track.
    // True, with out replaced, when at least one track has a field of the
    // group; false (out untouched) when none has, when the field is in no
    // group, or in low-memory mode. Main thread only (the fatal check
    // otherwise); blocks while it reads the whole library.
    virtual bool get_values_now(const char* field, value_enumerator::ptr& out) = 0;
};

// Answers at once with an enumerator that fills itself once a worker has
// gathered the values. Each fetch of the service makes a new object, which
// reads the setting when made and gathers each group at most once.
class library_autocomplete_background : public service_base {
    TAM_SERVICE_INTERFACE(library_autocomplete_background, service_base,
                          {0xD60D585E, 0xB42E, 0x4A6E, {0x8F, 0x24, 0x27, 0x50, 0x71, 0x1A, 0x87, 0x30}})
public:
    // Position 3. The enumerator of the field's group, shared by every field
    // of the group for the life of this object; the first request for a
    // group starts the gathering job. False (out untouched) when the field is
    // in no group, or in low-memory mode. Main thread only.
    virtual bool get_values(const char* field, value_enumerator::ptr& out) = 0;
};
