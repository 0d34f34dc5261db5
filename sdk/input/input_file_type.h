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

// The extension interface of a file-type service: per entry the extensions
// themselves and the format's name in singular or plural form.
class input_file_type_v2 : public input_file_type {
    TAM_SERVICE_INTERFACE(input_file_type_v2, input_file_type,
                          {0x8835B30A, 0x36A6, 0x49BC, {0xB9, 0x6D, 0xD0, 0x60, 0x9B, 0x0E, 0xF2, 0xBA}})
public:
    // Position 7: the format name of entry index ("MP3 file" or "MP3
    // files"). Any thread.
    virtual void get_format_name(std::size_t index, zcl::string_base& out, bool plural) = 0;
    // Position 8: the ";"-separated extensions of entry index, without dots
    // ("mp3;mp2"). Any thread.
    virtual void get_extensions(std::size_t index, zcl::string_base& out) = 0;
};

// A URL protocol that an input reads ("http", ...), for the protocol
// associations.
class input_protocol_type : public service_base {
    TAM_SERVICE_INTERFACE(input_protocol_type, service_base,
                          {0x6A03C4EE, 0xF87B, 0x49D7, {0x81, 0xDB, 0x66, 0x0B, 0xE8, 0xC1, 0x00, 0x7E}})
public:
    // Position 3. Any thread.
    virtual void get_protocol_name(zcl::string_base& out) = 0;
    // Position 4. Any thread.
    virtual void get_description(zcl::string_base& out) = 0;
};
