// Hints taken from an opened info reader: a small test input reads real files
// whose lines name the subsongs and their titles ("0 Alpha"), and the hint
// list turns what it reports into stored records, skips unchanged files unless
// forced, and records tag edits for the edit services.
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_hint_list_impl.h"
#include "player/metadb/tests/support/metadb_test_env.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/input/input.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using metadb_test::temp_store;

namespace {

using tamberlyne_io::abort_callback;

// The info of a file as the test input reads it: subsong number -> title.
int g_info_reads = 0;

// Reads the file once when opened, as a decoder would read its header.
// Statistics come from the file system (no extended reader interface).
class text_reader : public input_info_reader {
public:
    explicit text_reader(const char* path)
        : m_path(path), m_titles(metadb_test::read_subsong_titles(path + 7)) {}
    uint32_t get_subsong_count() override { return static_cast<uint32_t>(m_titles.size()); }
    uint32_t get_subsong(uint32_t index) override {
        auto it = m_titles.begin();
        std::advance(it, index);
        return it->first;
    }
    void get_info(uint32_t subsong, file_info& info, abort_callback&) override {
        ++g_info_reads;
        auto it = m_titles.find(subsong);
        if (it == m_titles.end()) throw tamberlyne_io::exception_io_data();
        info.replace_meta_field("title", it->second.c_str());
        info.replace_info_field("codec", "TEXT");
    }
    tamberlyne_io::t_filestats get_file_stats(abort_callback& abort) override {
        tamberlyne_io::t_filestats stats;
        bool writable = false;
        tamberlyne_io::filesystem::g_get_stats(m_path.c_str(), stats, writable, abort);
        return stats;
    }

private:
    std::string m_path;
    std::map<uint32_t, std::string> m_titles;
};

// The same reader with the extended interface, reporting fixed statistics.
class text_reader_v2 : public input_info_reader_v2 {
public:
    explicit text_reader_v2(const char* path) : m_inner(path) {}
    uint32_t get_subsong_count() override { return m_inner.get_subsong_count(); }
    uint32_t get_subsong(uint32_t index) override { return m_inner.get_subsong(index); }
    void get_info(uint32_t subsong, file_info& info, abort_callback& abort) override {
        m_inner.get_info(subsong, info, abort);
    }
    tamberlyne_io::t_filestats get_file_stats(abort_callback&) override { return {77, 5000}; }
    tamberlyne_io::t_filestats2 get_file_stats_ex(uint32_t, abort_callback&) override {
        tamberlyne_io::t_filestats2 s;
        s.m_size = 77;
        s.m_timestamp = 5000;
        s.m_timestamp_created = 4000;
        s.set_attrib(tamberlyne_io::attr_readonly, true);
        return s;
    }

private:
    service_impl_t<text_reader> m_inner;
};

// The test input: claims ".tst" files (".tst2" for the extended reader).
class text_input : public input_entry {
public:
    bool is_our_content_type(const char*) override { return false; }
    bool is_our_path(const char*, const char* extension) override {
        return std::string(extension) == "tst" || std::string(extension) == "tst2";
    }
    void open_for_decoding(service_ptr_t<input_decoder>&, file_ptr, const char*, abort_callback&) override {
        throw tamberlyne_io::exception_io_unsupported_format();
    }
    void open_for_info_read(service_ptr_t<input_info_reader>& out, file_ptr, const char* path,
                            abort_callback&) override {
        const std::string p(path);
        if (p.size() > 5 && p.compare(p.size() - 5, 5, ".tst2") == 0)
            out = new service_impl_t<text_reader_v2>(path);
        else
            out = new service_impl_t<text_reader>(path);
    }
    void open_for_info_write(service_ptr_t<input_info_writer>&, file_ptr, const char*,
                             abort_callback&) override {
        throw tamberlyne_io::exception_io_denied();
    }
    void get_extended_data(service_ptr, const GUID&, tamberlyne_io::mem_block_container&,
                           abort_callback&) override {}
    uint32_t get_flags() override { return 0; }
};
service_factory_single_t<text_input, input_entry> g_text_input;

service_ptr_t<input_info_reader> open_reader(const std::string& path) {
    input_entry_list entries;
    if (!input_entry::g_find_inputs_by_path(entries, path.c_str()))
        throw tamberlyne_io::exception_io_no_handler_for_path();
    service_ptr_t<input_info_reader> reader;
    entries.front()->open_for_info_read(reader, nullptr, path.c_str(), tamberlyne_io::g_abort_dummy);
    return reader;
}

class edit_recorder : public metadb_edit_callback_v2 {
public:
    void on_edited(const metadb_handle_list_t&, const file_info* const*, const file_info* const*) override {}
    void on_edited_v2(const metadb_handle_list_t& handles, const file_info* const* before,
                      const file_info* const* after, const file_info* const* stored) override {
        for (std::size_t i = 0; i < handles.get_count(); ++i) {
            auto text = [](const file_info* info) {
                const char* t = info->meta_value_by_name("title");
                return std::string(t && *t ? t : "-");
            };
            edits.push_back(std::to_string(handles[i]->get_location().get_subsong()) + ":" + text(before[i]) +
                            "->" + text(after[i]) + " stored " + text(stored[i]));
        }
    }
    static inline std::vector<std::string> edits;
};
service_factory_single_t<edit_recorder, metadb_edit_callback> g_edit_recorder;

class HintReader : public testing::Test {
protected:
    temp_store store;
    int m_files = 0;

    std::string native(const std::string& path) const { return path.substr(7); }
    std::string make_file(const std::string& content, const char* ext = "tst") {
        const std::string path = "file://" + store.folder + "/track" + std::to_string(m_files++) + "." + ext;
        write(path, content);
        return path;
    }
    void write(const std::string& path, const std::string& content) {
        std::ofstream(native(path), std::ios::binary | std::ios::trunc) << content;
    }
    // New content of the same length with the old times put back, as a tool
    // that restores file times leaves it.
    void write_keeping_times(const std::string& path, const std::string& content) {
        struct stat before {};
        ASSERT_EQ(stat(native(path).c_str(), &before), 0);
        write(path, content);
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, native(path).c_str(), times, 0), 0);
    }
    static metadb_handle_ptr handle(const std::string& path, uint32_t subsong) {
        return metadb_handle_create(playable_location(path.c_str(), subsong));
    }
    static std::string title(const std::string& path, uint32_t subsong) {
        auto record = metadb_handle_impl::from(handle(path, subsong)).get_record();
        if (!record.info) return "<none>";
        const char* t = record.info->info().meta_value_by_name("title");
        return t ? t : "<untitled>";
    }
    static void add(const std::string& path, bool forced) {
        auto list = metadb2::create_hint_list();
        auto reader = open_reader(path);
        if (forced)
            list->add_hint_reader_forced(path.c_str(), reader.get_ptr(), tamberlyne_io::g_abort_dummy);
        else
            list->add_hint_reader(path.c_str(), reader.get_ptr(), tamberlyne_io::g_abort_dummy);
        list->on_done();
    }
};

TEST_F(HintReader, StoresEverySubsongWithTheFileStatistics) {
    const std::string path = make_file("0 Alpha\n7 Beta\n");
    add(path, false);
    EXPECT_EQ(title(path, 0), "Alpha");
    EXPECT_EQ(title(path, 7), "Beta");
    EXPECT_EQ(title(path, 1), "<none>");
    struct stat st {};
    ASSERT_EQ(stat(native(path).c_str(), &st), 0);
    const auto stats = metadb_handle_impl::from(handle(path, 7)).get_file_stats2();
    EXPECT_EQ(stats.m_size, st.st_size);
    EXPECT_NE(stats.m_timestamp, 0u);
    EXPECT_NE(stats.m_timestamp_created, tamberlyne_io::filetimestamp_invalid);
}

TEST_F(HintReader, ExtendedReaderSuppliesTheStatistics) {
    const std::string path = make_file("0 Alpha\n", "tst2");
    add(path, false);
    const auto stats = metadb_handle_impl::from(handle(path, 0)).get_file_stats2();
    EXPECT_EQ(stats.m_size, 77);
    EXPECT_EQ(stats.m_timestamp, 5000u);
    EXPECT_EQ(stats.m_timestamp_created, 4000u);
    EXPECT_TRUE(stats.is_readonly());
}

TEST_F(HintReader, UnchangedFileIsSkippedUnlessForced) {
    const std::string path = make_file("0 Alpha\n");
    add(path, false);
    write_keeping_times(path, "0 Gamma\n");
    g_info_reads = 0;
    add(path, false);
    EXPECT_EQ(g_info_reads, 0);
    EXPECT_EQ(title(path, 0), "Alpha");
    add(path, true);
    EXPECT_EQ(title(path, 0), "Gamma");
}

TEST_F(HintReader, ChangedFileReplacesTheStoredInfo) {
    const std::string path = make_file("0 Alpha\n");
    add(path, false);
    write(path, "0 Longer\n"); // another size
    add(path, false);
    EXPECT_EQ(title(path, 0), "Longer");
}

TEST_F(HintReader, ReaderFailurePassesToTheCallerAndKeepsEarlierHints) {
    struct failing : input_info_reader {
        uint32_t get_subsong_count() override { return 2; }
        uint32_t get_subsong(uint32_t index) override { return index; }
        void get_info(uint32_t subsong, file_info& info, abort_callback&) override {
            if (subsong == 1) throw tamberlyne_io::exception_io_data();
            info.replace_meta_field("title", "Half");
        }
        tamberlyne_io::t_filestats get_file_stats(abort_callback&) override { return {1, 1}; }
    };
    const std::string good = make_file("0 Alpha\n");
    const std::string bad = make_file("0 Other\n");
    auto list = metadb2::create_hint_list();
    list->add_hint_reader(good.c_str(), open_reader(good).get_ptr(), tamberlyne_io::g_abort_dummy);
    service_ptr_t<input_info_reader> failing_reader = new service_impl_t<failing>();
    EXPECT_THROW(list->add_hint_reader(bad.c_str(), failing_reader.get_ptr(), tamberlyne_io::g_abort_dummy),
                 tamberlyne_io::exception_io_data);
    list->on_done();
    EXPECT_EQ(title(good, 0), "Alpha");
    // Nothing of the file that failed half-way is taken.
    EXPECT_EQ(title(bad, 0), "<none>");
}

TEST_F(HintReader, EditReportsTheFileBeforeAndAfterAndTheStoredInfo) {
    const std::string path = make_file("0 Alpha\n1 Beta\n");
    add(path, false);
    edit_recorder::edits.clear();
    auto list = metadb2::create_hint_list();
    list->before_edit(path.c_str(), open_reader(path).get_ptr(), tamberlyne_io::g_abort_dummy);
    write_keeping_times(path, "0 Alpho\n1 Betta\n"); // the time is kept: only forcing stores it
    list->after_edit(path.c_str(), open_reader(path).get_ptr(), tamberlyne_io::g_abort_dummy);
    list->on_done();
    EXPECT_EQ(edit_recorder::edits,
              (std::vector<std::string>{"0:Alpha->Alpho stored Alpha", "1:Beta->Betta stored Beta"}));
    EXPECT_EQ(title(path, 0), "Alpho");
    EXPECT_EQ(title(path, 1), "Betta");
}

TEST_F(HintReader, EditOfAnUnknownTrackReportsEmptyStoredInfo) {
    const std::string path = make_file("0 Alpha\n");
    edit_recorder::edits.clear();
    auto list = metadb2::create_hint_list();
    list->before_edit(path.c_str(), open_reader(path).get_ptr(), tamberlyne_io::g_abort_dummy);
    write(path, "0 Omega\n");
    list->after_edit(path.c_str(), open_reader(path).get_ptr(), tamberlyne_io::g_abort_dummy);
    list->on_done();
    EXPECT_EQ(edit_recorder::edits, (std::vector<std::string>{"0:Alpha->Omega stored -"}));
}

TEST_F(HintReader, AfterEditWithoutSnapshotStoresButReportsNoEdit) {
    const std::string path = make_file("0 Alpha\n");
    add(path, false);
    write_keeping_times(path, "0 Delta\n");
    edit_recorder::edits.clear();
    auto list = metadb2::create_hint_list();
    list->after_edit(path.c_str(), open_reader(path).get_ptr(), tamberlyne_io::g_abort_dummy);
    list->on_done();
    EXPECT_TRUE(edit_recorder::edits.empty());
    EXPECT_EQ(title(path, 0), "Delta");
}

TEST_F(HintReader, SnapshotIsUsedOnceAndALaterBeforeEditReplacesIt) {
    const std::string path = make_file("0 One\n");
    edit_recorder::edits.clear();
    auto list = metadb2::create_hint_list();
    list->before_edit(path.c_str(), open_reader(path).get_ptr(), tamberlyne_io::g_abort_dummy);
    write(path, "0 Two\n");
    list->before_edit(path.c_str(), open_reader(path).get_ptr(), tamberlyne_io::g_abort_dummy);
    write(path, "0 Three\n");
    list->after_edit(path.c_str(), open_reader(path).get_ptr(), tamberlyne_io::g_abort_dummy);
    list->on_done();
    EXPECT_EQ(edit_recorder::edits, (std::vector<std::string>{"0:Two->Three stored -"}));
    edit_recorder::edits.clear();
    write(path, "0 Four\n");
    list->after_edit(path.c_str(), open_reader(path).get_ptr(), tamberlyne_io::g_abort_dummy);
    list->on_done();
    EXPECT_TRUE(edit_recorder::edits.empty());
    EXPECT_EQ(title(path, 0), "Four");
}

} // namespace
