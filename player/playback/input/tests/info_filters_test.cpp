/*
 * Checks how info filters take part in opening, reading, tagging and album art. The fixture
 * registers one decoder for .tst files, and each test adds filters whose callbacks and flags it
 * sets before calling open. The object that open returns then passes reads, writes and art queries
 * through the enabled filters. Tests judge the outcome by the fields read back, by
 * written_titles(), or by what the filter itself recorded.
 */
#include <gtest/gtest.h>

#include <functional>

#include "player/playback/tests/support/input_manager_fixture.h"

using namespace playback_test;

namespace {

const GUID A = make_guid(1);

// A filter whose behaviour each test supplies.
class test_filter : public info_filter_v2 {
public:
    explicit test_filter(GUID guid) : m_guid(guid) {}

    // Left empty, the filter passes the info on unchanged.
    std::function<void(file_info&)> on_read;
    // The result is the filter's verdict on the write: false vetoes it. With no callback the write
    // is allowed.
    std::function<bool(file_info&)> on_write;
    // Answer to can_store_info, which decides whether this filter can stand in for a file that no
    // decoder opens.
    bool stores = false;
    // One "path=title" entry for each store_info call, in call order.
    std::vector<std::string> stored;
    // While set, it replaces whatever art was found; once released, query_art passes the found art
    // through again.
    tlyn::memBlock::ptr picture;

    bool filter_read_info(const playable_location&, file_info& info, abort_callback&) override {
        if (on_read) on_read(info);
        return true;
    }
    bool filter_write_info(const playable_location&, file_info& info, abort_callback&) override {
        return on_write ? on_write(info) : true;
    }
    void before_writer_v2_operation(const char*, abort_callback&) override {}
    GUID get_guid() override { return m_guid; }
    GUID get_preferences_page() override { return zcl::guid_null; }
    void get_name(zcl::string_base& out) override { out.set_bounded("test filter"); }
    void list_input_guids(std::vector<GUID>&) override {}
    bool can_store_info() override { return stores; }
    bool store_info(const playable_location& location, const file_info& info, abort_callback&) override {
        // The title is appended as a C string, so an info that reaches this point has to carry
        // one.
        stored.push_back(std::string(location.get_path()) + "=" + info.meta_value_by_name("title"));
        return true;
    }
    void commit_stored_info(const char*, abort_callback&) override {}
    service_ptr_t<info_filter_decode> open_decode_filter(const playable_location&, abort_callback&) override {
        return {};
    }
    tlyn::memBlock::ptr query_art(const char*, const GUID&, const tlyn::memBlock::ptr& found,
                                  abort_callback&) override {
        return picture.is_valid() ? picture : found;
    }
    tlyn::memBlock::ptr filter_set_art(const char*, const GUID&, const tlyn::memBlock::ptr& data,
                                       abort_callback&) override {
        return data;
    }
    bool filter_remove_art(const char*, const GUID&, abort_callback&) override { return true; }
    bool filter_remove_all_art(const char*, abort_callback&) override { return true; }
    void store_art(const char*, const GUID&, const tlyn::memBlock::ptr&, abort_callback&) override {}
    void remove_stored_art(const char*, const GUID&, abort_callback&) override {}
    void remove_all_stored_art(const char*, abort_callback&) override {}

private:
    GUID m_guid;
};

class InfoFilters : public InputManagerFixture {
protected:
    void SetUp() override {
        add(input_spec::of(A, "decoder").ext("tst"));
        path = env.write_file("x.tst", "data");
        // The record is cleared here so that a title written by an earlier test cannot affect the
        // checks on this path.
        written_titles().clear();
    }
    service_ptr_t<test_filter> add_filter(uint32_t n) {
        // Filter n gets make_guid(100 + n), so add_filter(2) is the make_guid(102) that the order
        // and disabled lists refer to, and no filter shares the decoder's GUID.
        service_ptr_t<test_filter> filter = new service_impl_t<test_filter>(make_guid(100 + n));
        core().add<info_filter>(filter);
        return filter;
    }
    std::string path;
};

TEST_F(InfoFilters, WithoutFiltersTheOpenedObjectIsNotWrapped) {
    auto result = open(input_decoder::class_guid, path);
    service_ptr_t<input_info_reader_v2> v2;
    EXPECT_FALSE(result->service_query_t(v2)) << "only a wrapper adds the second reader revision";
    EXPECT_EQ(title_of(result), "decoder");
}

TEST_F(InfoFilters, ASecondFilterSeesTheFirstOnesFields) {
    // No filter order is set, so the two run as registered. Run the other way round, "mood" would
    // not exist yet when the second filter copies it into "seen".
    auto first = add_filter(1);
    auto second = add_filter(2);
    first->on_read = [](file_info& info) { info.replace_meta_field("mood", "calm"); };
    second->on_read = [](file_info& info) {
        info.replace_meta_field("seen", info.meta_value_by_name("mood"));
    };
    auto result = open(input_decoder::class_guid, path);
    service_ptr_t<input_decoder> decoder;
    ASSERT_TRUE(result->service_query_t(decoder)) << "the wrapper answers what the decoder answered";
    file_info_impl info;
    decoder->get_info(0, info, abort);
    EXPECT_STREQ(info.meta_value_by_name("seen"), "calm");
    EXPECT_STREQ(info.meta_value_by_name("title"), "decoder");
}

TEST_F(InfoFilters, OrderListComesFirstAndDisabledFiltersDoNotRun) {
    auto low = add_filter(1);
    auto high = add_filter(2);
    auto off = add_filter(3);
    std::string trail;
    low->on_read = [&](file_info&) { trail += "1"; };
    high->on_read = [&](file_info&) { trail += "2"; };
    off->on_read = [&](file_info&) { trail += "3"; };
    // Filter 102 is listed and runs first; 101 is unlisted and follows. The entry 999 matches no
    // filter and is passed over, and 103 is disabled, which leaves "21".
    filter_order.set({make_guid(102), make_guid(999)});
    filter_disabled.set({make_guid(103)});
    // The title is not needed; opening the file and reading its info is what makes the filters
    // run.
    title_of(open(input_info_reader::class_guid, path));
    EXPECT_EQ(trail, "21");
}

TEST_F(InfoFilters, AVetoLeavesTheFileUnchangedAndReportsSuccess) {
    auto filter = add_filter(1);
    filter->on_write = [](file_info&) { return false; };
    auto result = open(input_info_writer::class_guid, path);
    service_ptr_t<input_info_writer> writer;
    ASSERT_TRUE(result->service_query_t(writer));
    file_info_impl info;
    info.replace_meta_field("title", "new title");
    EXPECT_NO_THROW(writer->update_info(0, info, abort));
    EXPECT_NO_THROW(writer->commit(abort));
    // The decoder's record is the real evidence here, because neither update_info nor commit tells
    // the caller about the veto.
    EXPECT_EQ(written_titles().count(path), 0u);
}

TEST_F(InfoFilters, AWriteFilterMayChangeWhatIsWritten) {
    auto filter = add_filter(1);
    filter->on_write = [](file_info& info) {
        info.replace_meta_field("title", "filtered");
        return true;
    };
    service_ptr_t<input_info_writer> writer;
    service_query_forced(writer, open(input_info_writer::class_guid, path));
    file_info_impl info;
    info.replace_meta_field("title", "new title");
    writer->update_info(0, info, abort);
    writer->commit(abort);
    // The caller passed "new title"; the filter's change to the same info is what reached the
    // decoder.
    EXPECT_EQ(written_titles()[path], "filtered");
}

TEST_F(InfoFilters, NoFilterFlagReturnsTheBareObject) {
    // A filter is present, so a missing wrapper can only be due to the flag.
    add_filter(1);
    auto result =
        open(input_decoder::class_guid, path, nullptr, nullptr, nullptr, input_open_flags::no_info_filters);
    service_ptr_t<input_info_reader_v2> v2;
    EXPECT_FALSE(result->service_query_t(v2));
}

TEST_F(InfoFilters, FileNoDecoderOpensIsTaggedByAFilterThatStoresInfo) {
    // The fixture's decoder claims only the tst extension, so no input takes this file.
    const std::string unknown = env.write_file("x.unknown", "data");
    EXPECT_THROW(open(input_info_writer::class_guid, unknown), tamberlyne_io::exception_io_unsupported_format)
        << "no filter can store info yet";
    auto filter = add_filter(1);
    filter->stores = true;
    // Starts as a real GUID so that the null value checked below proves open wrote to it: no
    // decoder won.
    GUID winner = A;
    service_ptr_t<input_info_writer> writer;
    service_query_forced(writer, open(input_info_writer::class_guid, unknown, nullptr, &winner));
    EXPECT_EQ(winner, zcl::guid_null);
    file_info_impl info;
    info.replace_meta_field("title", "kept aside");
    writer->update_info(0, info, abort);
    // The filter receives the info during update_info itself; the entry is there without a commit.
    EXPECT_EQ(filter->stored, (std::vector<std::string>{unknown + "=kept aside"}));
}

TEST_F(InfoFilters, AlbumArtAFilterSuppliesIsReturned) {
    auto filter = add_filter(1);
    // Needed for the filter to stand in when no input can open art for the file.
    filter->stores = true;
    filter->picture = tlyn::makeMemBlock("PNG!", 4);
    // No input opens art for this file; the filters' own art stands in.
    service_ptr_t<album_art_extractor_instance> art;
    service_query_forced(art,
                         open(album_art_extractor_instance::class_guid, env.write_file("x.none", "data")));
    auto picture = art->query(album_art_ids::cover_front, abort);
    ASSERT_TRUE(picture.is_valid());
    EXPECT_EQ(std::string(static_cast<const char*>(picture->data()), picture->size()), "PNG!");
    // The same art object asks the filter again on the next query. With no picture the filter
    // returns the art found so far, which is none, and the query reports that as not found.
    filter->picture.release();
    EXPECT_THROW(art->query(album_art_ids::cover_front, abort), exception_album_art_not_found);
}

} // namespace
