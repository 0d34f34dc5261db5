// The registrations that make the plug-in's items playable: the four URL
// protocols of item paths and the user-visible item file type.
//
// Threads: every operation on any thread; the texts are built once, on
// first use.
#pragma once

#include <mutex>
#include <string>

#include "sdk/input/input_file_type.h"

namespace zu::input {

// The plug-in's display name, " (", the translated kind word, ")".
std::string KindDescription(int textId, const char* english);

// A protocol of one item kind: its name and the description of the kind.
class KindProtocol : public input_protocol_type {
public:
    KindProtocol(const char* name, int textId, const char* english)
        : m_name(name), m_textId(textId), m_english(english) {}
    void get_protocol_name(zcl::string_base& out) override;
    void get_description(zcl::string_base& out) override;

private:
    const char* const m_name;
    const int m_textId;
    const char* const m_english;
    std::once_flag m_once;
    std::string m_description; // built once, under m_once
};

class FileProtocol : public KindProtocol {
public:
    FileProtocol() : KindProtocol("zu+https", 626, "Audio") {}
};

class SearchProtocol : public KindProtocol {
public:
    SearchProtocol() : KindProtocol("zu+search", 410, "Search") {}
};

class ChannelProtocol : public KindProtocol {
public:
    ChannelProtocol() : KindProtocol("zu+channel", 597, "Channel") {}
};

class PlaylistProtocol : public KindProtocol {
public:
    PlaylistProtocol() : KindProtocol("zu+playlist", 596, "Playlist") {}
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
