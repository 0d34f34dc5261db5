// The file types an input offers to the open-file dialog and to the file-type
// associations: per service a list of (name, ";"-separated masks) entries.
#pragma once

#include <cstddef>

#include "foundation/zcl/stringLite.h"
#include "sdk/service/service.h"

class input_file_type : public service_base {
    TAM_SERVICE_INTERFACE(input_file_type, service_base,
                          {0x640E006E, 0x2934, 0x4D6C, {0x83, 0x27, 0x4F, 0xA9, 0xF3, 0x41, 0xEC, 0xF2}})
public:
    // Position 3: the number of entries. Any thread.
    virtual std::size_t get_count() = 0;
    // Position 4: the name of entry index; false past the last.
    virtual bool get_name(std::size_t index, zcl::string_base& out) = 0;
    // Position 5: the masks of entry index ("*.mp3;*.mp2"); false past the last.
    virtual bool get_mask(std::size_t index, zcl::string_base& out) = 0;
    // Position 6: whether the entry may be associated with the program.
    virtual bool is_associatable(std::size_t index) = 0;
};
