// What the player finds of the plug-in's items among its services: the four
// item protocols, the item file type, and the popup window's remembered
// values.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "plugins/video/core/translation.h"
#include "plugins/video/input/item_registrations.h"
#include "plugins/video/input/video_settings.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/filesystem/file_handle.h"

namespace {

using tamberlyne_io::file_ptr;
using tamberlyne_io::g_abort_dummy;

TEST(ItemRegistrations, ThePlayersProtocolListShowsTheFourItemProtocols) {
    video_test::core();
    std::map<std::string, std::string> found;
    service_enum_t<input_protocol_type> services;
    for (service_ptr_t<input_protocol_type> service; services.next(service);) {
        zcl::stringLite name, description;
        service->get_protocol_name(name);
        service->get_description(description);
        found[name.c_str()] = description.c_str();
    }
    const std::string display = GetComponentName();
    ASSERT_FALSE(display.empty());
    const std::map<std::string, std::string> want{
        {"zu+https", display + " (Audio)"},
        {"zu+search", display + " (Search)"},
        {"zu+channel", display + " (Channel)"},
        {"zu+playlist", display + " (Playlist)"},
    };
    for (const auto& [name, description] : want) {
        ASSERT_TRUE(found.count(name)) << name;
        EXPECT_EQ(found[name], description);
    }
}

TEST(ItemRegistrations, TheItemFileTypeIsListedWithItsNameAndMask) {
    video_test::core();
    service_ptr_t<input_file_type> ours;
    service_enum_t<input_file_type> services;
    for (service_ptr_t<input_file_type> service; services.next(service);) {
        zcl::stringLite mask;
        if (service->get_count() == 1 && service->get_mask(0, mask) &&
            std::string(mask.c_str()) == "*.tam_deridod")
            ours = service;
    }
    ASSERT_TRUE(ours.is_valid());
    zcl::stringLite text;
    ASSERT_TRUE(ours->get_name(0, text));
    EXPECT_STREQ(text.c_str(), GetComponentName());
    EXPECT_TRUE(ours->is_associatable(0));
    ASSERT_TRUE(ours->get_mask(5, text)) << "every index is answered as index 0";
    EXPECT_STREQ(text.c_str(), "*.tam_deridod");

    service_ptr_t<input_file_type_v2> v2;
    ASSERT_TRUE(ours->service_query_t(v2));
    v2->get_extensions(0, text);
    EXPECT_STREQ(text.c_str(), "tam_deridod");
    v2->get_format_name(0, text, false);
    EXPECT_STREQ(text.c_str(), GetComponentName());
}

class NoExtensions : public zu::input::FileType {
public:
    explicit NoExtensions(const char* list) : m_list(list) {}
    void get_extensions(std::size_t, zcl::string_base& out) override { out.set_bounded(m_list); }

private:
    const char* m_list;
};

TEST(ItemRegistrations, MasksJoinTheNonEmptyExtensions) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"tam_deridod", "*.tam_deridod"}, {"a;b", "*.a;*.b"}, {";a;;b;", "*.a;*.b"}, {"", ""}, {";;", ""},
        {"\xC3\xA9;x", "*.\xC3\xA9;*.x"},
    };
    for (const auto& [list, mask] : cases)
        EXPECT_EQ(zu::input::MaskOfExtensions(list), mask) << list;

    for (const char* list : {"", ";", ";;"}) {
        service_impl_single_t<NoExtensions> type(list);
        zcl::stringLite out;
        out.set_bounded("untouched");
        EXPECT_FALSE(type.get_mask(0, out)) << list;
        EXPECT_STREQ(out.c_str(), "untouched");
    }
}

// Collects what a value writes.
class Bytes : public tamberlyne_io::stream_writer {
public:
    void write(const void* buffer, std::size_t bytes, tamberlyne_io::abort_callback&) override {
        data.append(static_cast<const char*>(buffer), bytes);
    }
    std::string data;
};

TEST(VideoSettings, PopupValuesStartAtTheirDefaultsAndFlagsStoreOneByte) {
    video_test::core();
    EXPECT_TRUE(zu::video::popup_closed.get());
    EXPECT_EQ(zu::video::popup_center_x.get(), INT32_MIN);
    EXPECT_EQ(zu::video::popup_center_y.get(), -2147483648LL);
    EXPECT_FALSE(zu::video::PopupHasPosition());
    EXPECT_TRUE(zu::video::popup_activate_when_showing.get());
    EXPECT_FALSE(zu::video::popup_separate.get());
    EXPECT_TRUE(zu::video::popup_stick_to_edge.get());
    EXPECT_FALSE(zu::video::popup_lock_relative.get());
    for (auto* v : {&zu::video::popup_offset_x, &zu::video::popup_offset_y, &zu::video::popup_width,
                    &zu::video::popup_height})
        EXPECT_EQ(v->get(), 0);

    Bytes written;
    zu::video::popup_closed.write_payload(written, g_abort_dummy);
    EXPECT_EQ(written.data, std::string(1, '\x01'));
    file_ptr stored = tamberlyne_io::reader_membuffer_copy("\x00", 1);
    zu::video::popup_closed.read_payload(*stored.get_ptr(), g_abort_dummy);
    EXPECT_FALSE(zu::video::popup_closed.get());
    EXPECT_TRUE(zu::video::popup_closed.is_modified());
    zu::video::popup_closed.reset();
    EXPECT_TRUE(zu::video::popup_closed.get());

    zu::video::popup_center_x.set(10);
    EXPECT_FALSE(zu::video::PopupHasPosition()) << "both coordinates are needed";
    zu::video::popup_center_y.set(-5);
    EXPECT_TRUE(zu::video::PopupHasPosition());
    zu::video::popup_center_x.reset();
    zu::video::popup_center_y.reset();
}

} // namespace
