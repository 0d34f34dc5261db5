// The registrations that make the plug-in's items playable: the four URL
// protocols of item paths and the user-visible item file type.
//
// Threads: every operation on any thread; the texts are built once, on
// first use.
#pragma once

#include <string>

#include "sdk/input/input_file_type.h"

namespace zu::input {

// The plug-in's display name, " (", the translated kind word, ")".
std::string KindDescription(int textId, const char* english);

class FileProtocol : public input_protocol_type {
public:
    void get_protocol_name(zcl::string_base& out) override;
    void get_description(zcl::string_base& out) override;
};

class SearchProtocol : public input_protocol_type {
public:
    void get_protocol_name(zcl::string_base& out) override;
    void get_description(zcl::string_base& out) override;
};

class ChannelProtocol : public input_protocol_type {
public:
    void get_protocol_name(zcl::string_base& out) override;
    void get_description(zcl::string_base& out) override;
};

class PlaylistProtocol : public input_protocol_type {
public:
    void get_protocol_name(zcl::string_base& out) override;
    void get_description(zcl::string_base& out) override;
};

// One type, answered for every index: the display name, "tam_deridod".
class FileType : public input_file_type_v2 {
public:
    std::size_t get_count() override { return 1; }
    bool get_name(std::size_t index, zcl::string_base& out) override;
    // "*." and each extension, joined with ";"; false, out untouched, when
    // the extension list has none.
    bool get_mask(std::size_t index, zcl::string_base& out) override;
    bool is_associatable(std::size_t) override { return true; }
    void get_format_name(std::size_t index, zcl::string_base& out, bool plural) override;
    void get_extensions(std::size_t index, zcl::string_base& out) override;
};

// The mask of a ";"-separated extension list ("a;b" gives "*.a;*.b"); empty
// when no extension is in it.
std::string MaskOfExtensions(const std::string& extensions);

} // namespace zu::input
