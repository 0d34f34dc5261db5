// Services the registration collects from, as a test sets them up: file
// types with or without the extension interface, playlist formats, URL
// protocols and icon providers, each answering fixed data. Header only.
#pragma once

#include <strings.h>

#include <string>
#include <utility>
#include <vector>

#include "player/shell/registration/registration_data.h"
#include "sdk/input/input_file_type.h"
#include "sdk/playlist/playlist_loader.h"
#include "sdk/ui/file_type_icon.h"

namespace registration_test {

// One row of test data shared by both file-type fakes. masks is handed out as a single string, so
// several masks must already be joined in it. fake_file_types never reads the last two fields,
// which is why they may be left out of an initialiser.
struct fake_type {
    std::string name;
    std::string masks;
    bool associatable = true;
    // With the extension interface only.
    std::string extensions = {};
    std::string singular = {};
};

// A file-type service without the extension interface.
class fake_file_types : public input_file_type {
public:
    explicit fake_file_types(std::vector<fake_type> types) : m_types(std::move(types)) {}
    std::size_t get_count() override { return m_types.size(); }
    // An index past the end returns false and leaves out untouched, which lets a test probe the
    // limits of this older interface.
    bool get_name(std::size_t i, zcl::string_base& out) override {
        if (i >= m_types.size()) return false;
        out.set_bounded(m_types[i].name.c_str());
        return true;
    }
    bool get_mask(std::size_t i, zcl::string_base& out) override {
        if (i >= m_types.size()) return false;
        out.set_bounded(m_types[i].masks.c_str());
        return true;
    }
    // The range test comes first, so a bad index answers false instead of reading beyond the
    // vector.
    bool is_associatable(std::size_t i) override { return i < m_types.size() && m_types[i].associatable; }

protected:
    std::vector<fake_type> m_types;
};

// The same rows through the extension interface. Access goes through at(), so an index past the
// end throws std::out_of_range here, where fake_file_types would return false.
class fake_file_types_v2 : public input_file_type_v2 {
public:
    explicit fake_file_types_v2(std::vector<fake_type> types) : m_types(std::move(types)) {}
    std::size_t get_count() override { return m_types.size(); }
    bool get_name(std::size_t i, zcl::string_base& out) override {
        out.set_bounded(m_types.at(i).name.c_str());
        return true;
    }
    bool get_mask(std::size_t i, zcl::string_base& out) override {
        out.set_bounded(m_types.at(i).masks.c_str());
        return true;
    }
    bool is_associatable(std::size_t i) override { return m_types.at(i).associatable; }
    // The plural is the singular with an "s" added: "FLAC file" gives "FLAC files", and an empty
    // singular gives just "s". The joined temporary lives until set_bounded returns, so its
    // c_str() stays valid for the call.
    void get_format_name(std::size_t i, zcl::string_base& out, bool plural) override {
        out.set_bounded(plural ? (m_types.at(i).singular + "s").c_str() : m_types.at(i).singular.c_str());
    }
    void get_extensions(std::size_t i, zcl::string_base& out) override {
        out.set_bounded(m_types.at(i).extensions.c_str());
    }

private:
    std::vector<fake_type> m_types;
};

// Only the extension and the associatable flag vary. open and write do nothing and call no
// callback, so loading through this fake yields no entries and no error.
class fake_playlist_format : public playlist_loader {
public:
    fake_playlist_format(std::string extension, bool associatable)
        : m_extension(std::move(extension)), m_associatable(associatable) {}
    void open(const char*, const tamberlyne_io::file_ptr&, playlist_loader_callback&,
              tamberlyne_io::abort_callback&) override {}
    void write(const char*, const tamberlyne_io::file_ptr&, const metadb_handle_list_t&,
               tamberlyne_io::abort_callback&) override {}
    // The pointer refers to the member string, so it is valid only while this object lives.
    const char* get_extension() override { return m_extension.c_str(); }
    bool can_write() override { return false; }
    bool is_our_content_type(const char*) override { return false; }
    bool is_associatable() override { return m_associatable; }

private:
    std::string m_extension;
    bool m_associatable;
};

class fake_protocol : public input_protocol_type {
public:
    fake_protocol(std::string name, std::string description)
        : m_name(std::move(name)), m_description(std::move(description)) {}
    void get_protocol_name(zcl::string_base& out) override { out.set_bounded(m_name.c_str()); }
    void get_description(zcl::string_base& out) override { out.set_bounded(m_description.c_str()); }

private:
    std::string m_name, m_description;
};

class fake_icon_provider : public file_type_icon {
public:
    fake_icon_provider(std::string extension, std::string icon)
        : m_extension(std::move(extension)), m_icon(std::move(icon)) {}
    // Case is ignored, so a provider made for "flac" also answers for "FLAC". For another
    // extension it returns false without touching out, so an icon found earlier is kept.
    bool icon_for_extension(const char* extension, zcl::string_base& out) override {
        if (strcasecmp(extension, m_extension.c_str()) != 0) return false;
        out.set_bounded(m_icon.c_str());
        return true;
    }

private:
    std::string m_extension, m_icon;
};

// A type with the program's two verbs, as collection makes it.
inline shell_file_type type_of(const std::string& key, const std::string& description,
                               const std::string& program) {
    shell_file_type type;
    type.key = key;
    type.description = description;
    // This must be a key of verbs below; the updater's check_type refuses a type whose default
    // verb is not among them.
    type.default_verb = "open";
    type.icon_path = program;
    // The values are the name, the menu text and the switch. "open" has an empty switch and
    // "enqueue" has "add", the only two pairs the updater accepts; a test that changes one gets a
    // type that is refused.
    type.verbs["open"] = {"open", "Open in tamberlyne", "", true};
    type.verbs["enqueue"] = {"enqueue", "Enqueue in tamberlyne", "add", true};
    return type;
}

} // namespace registration_test
