/*
 * Builds the open dialog's filter text from services that each test registers, and compares the
 * whole string. The text is a run of label and pattern fields, each ended by a bar. filter_text
 * reads whatever is registered at the moment of the call, so a test must create its core and add
 * its services first. Calling it again after adding more shows how the groups change.
 */
#include "sdk/ui/open_file_filter.h"
#include "sdk/input/input_file_type.h"
#include "sdk/playlist/playlist_loader.h"
#include "sdk/testing/test_core_api.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Serves name and pattern pairs from a vector. Both getters return false and leave out untouched
// for an index past the end.
class listed_types : public input_file_type {
public:
    explicit listed_types(std::vector<std::pair<std::string, std::string>> types) : m_types(std::move(types)) {}
    std::size_t get_count() override { return m_types.size(); }
    bool get_name(std::size_t index, zcl::string_base& out) override {
        if (index >= m_types.size()) return false;
        out.set_bounded(m_types[index].first.c_str());
        return true;
    }
    bool get_mask(std::size_t index, zcl::string_base& out) override {
        if (index >= m_types.size()) return false;
        out.set_bounded(m_types[index].second.c_str());
        return true;
    }
    bool is_associatable(std::size_t) override { return true; }

private:
    std::vector<std::pair<std::string, std::string>> m_types;
};

// A playlist format reduced to its extension and its associatable flag. The extension pointer is
// stored without a copy, so it must outlive the object, as the string literals used here do.
class named_format : public playlist_loader {
public:
    named_format(const char* extension, bool associatable) : m_extension(extension), m_associatable(associatable) {}
    void open(const char*, const tamberlyne_io::file_ptr&, playlist_loader_callback&,
              tamberlyne_io::abort_callback&) override {}
    void write(const char*, const tamberlyne_io::file_ptr&, const metadb_handle_list_t&,
               tamberlyne_io::abort_callback&) override {}
    const char* get_extension() override { return m_extension; }
    bool can_write() override { return false; }
    bool is_our_content_type(const char*) override { return false; }
    bool is_associatable() override { return m_associatable; }

private:
    const char* m_extension;
    bool m_associatable;
};

std::string filter_text() {
    // Starts with old text so that a builder that appends instead of replacing would fail every
    // comparison.
    zcl::stringLite out("stale");
    build_open_file_filter(out);
    return out.c_str();
}

TEST(OpenFileFilter, GroupsByTypeNameWithoutRepeatsOrBrokenNames) {
    tam_testing::scoped_test_core_api core;
    core.add(input_file_type::class_guid,
             new service_impl_t<listed_types>(std::vector<std::pair<std::string, std::string>>{
                 {"MPEG audio", "*.mp3"}, {"Broken|name", "*.brk"}, {"FLAC", "*.flac"}}));
    // "mpeg AUDIO" joins the "MPEG audio" group because case is ignored, and the first spelling
    // stays; *.MP3 adds nothing to *.mp3. The name containing a bar is dropped along with its
    // *.brk pattern, since the bar would split the label into two fields.
    core.add(input_file_type::class_guid,
             new service_impl_t<listed_types>(std::vector<std::pair<std::string, std::string>>{
                 {"mpeg AUDIO", "*.MP3"}, {"Opus", "*.opus;*.ogg"}}));
    EXPECT_EQ(filter_text(), "All files|*.*|"
                             "All supported media types|*.flac;*.mp3;*.opus;*.ogg|"
                             "FLAC|*.flac|"
                             "MPEG audio|*.mp3|"
                             "Opus|*.opus;*.ogg|");

    core.add(playlist_loader::class_guid, new service_impl_t<named_format>("m3u8", true));
    core.add(playlist_loader::class_guid, new service_impl_t<named_format>("hidden", false));
    core.add(playlist_loader::class_guid, new service_impl_t<named_format>("pls", true));
    // The Playlists group comes ahead of the sorted media types, and the non-associatable format
    // appears nowhere. The Opus pattern moves as one unit in the combined list, which is why
    // *.opus stays before *.ogg.
    EXPECT_EQ(filter_text(), "All files|*.*|"
                             "All supported media types|*.flac;*.m3u8;*.mp3;*.opus;*.ogg;*.pls|"
                             "Playlists|*.m3u8;*.pls|"
                             "FLAC|*.flac|"
                             "MPEG audio|*.mp3|"
                             "Opus|*.opus;*.ogg|");
}

// With no types there is no "All supported media types" entry either, as its pattern would be
// empty.
TEST(OpenFileFilter, NothingInstalledLeavesOnlyAllFiles) {
    tam_testing::scoped_test_core_api core;
    EXPECT_EQ(filter_text(), "All files|*.*|");
}

} // namespace
