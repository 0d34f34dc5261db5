// The element conveniences: category names, packed configuration, the
// host's colours and dark mode, size limits from a window, the typing-key
// test and the help address of a preferences page.
#include "sdk/ui_element.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "sdk/filesystem/stream_ops.h"
#include "sdk/preferences_page.h"
#include "sdk/service/component.h"
#include "sdk/testing/test_core_api.h"

namespace {

// Checks small helper functions of the element and preferences API against fixed answers. Each
// test sets up what its helper consults, such as a host that answers colour queries from a map, a
// registered version service or a window with known size limits, then compares the results. The
// host also logs the queries it gets, so a test can tell an unanswered question from one that was
// never asked. Most tests also cover the case with no answer, where a default has to come back.
class colour_host : public ui_element_host_callback {
public:
    bool is_edit_mode_enabled() override { return false; }
    ui::HFONT query_font(const GUID&) override { return nullptr; }
    bool query_color(const GUID& what, ui::COLORREF& out) override {
        // Logged before the lookup, so a query the host cannot answer is recorded too.
        asked.push_back(what);
        const auto found = colours.find(what);
        // Leaves out untouched; the false return alone sends the caller to its fallback.
        if (found == colours.end()) return false;
        out = found->second;
        return true;
    }
    bool request_activation(ui_element_instance::ptr) override { return false; }
    void on_min_max_info_change() override {}
    std::map<GUID, ui::COLORREF, zcl::guid_less> colours;
    std::vector<GUID> asked;
};

// The three texts differ, so the help address shows which getter it was built from. Only
// get_version_text has a slash, and it leaves out the program name.
class version : public program_version_info {
public:
    const char* get_full_version() override { return "tamberlyne v2.1 beta"; }
    const char* get_program_name() override { return "tamberlyne"; }
    const char* get_version_text() override { return "2.1 beta/x"; }
};

} // namespace

TEST(UiElement, CategoryNamesCoverTheEightCategoriesOnly) {
    const std::pair<GUID, const char*> cases[] = {
        {ui_element_subclass::playlist_renderers, "Playlist Renderers"},
        {ui_element_subclass::media_library_viewers, "Media Library Viewers"},
        {ui_element_subclass::selection_information, "Selection Information"},
        {ui_element_subclass::playback_visualization, "Playback Visualization"},
        {ui_element_subclass::playback_information, "Playback Information"},
        {ui_element_subclass::utility, "Utility"},
        {ui_element_subclass::containers, "Containers"},
        {ui_element_subclass::dsp, "DSP"},
    };
    for (const auto& [guid, name] : cases) {
        // Fresh in each round, so a name left by the previous category cannot satisfy the check.
        std::string out;
        EXPECT_TRUE(ui_element_category_name(guid, out)) << name;
        EXPECT_EQ(out, name);
    }
    // Filled beforehand to show that a failed lookup leaves the caller's string alone.
    std::string out = "kept";
    EXPECT_FALSE(ui_element_category_name(ui_element_notify::font_changed, out));
    EXPECT_EQ(out, "kept");
}

TEST(UiElement, ConfigurationReadsExactlyItsSizeFromTheStream) {
    const GUID guid = ui_element_subclass::utility;
    tamberlyne_io::abort_callback_dummy abort;
    // Six bytes for a request of four: "abcd" goes into the configuration and two bytes stay, so
    // data that follows in the same stream remains readable.
    tamberlyne_io::memory_stream_reader stream("abcdef");
    const auto config = ui_element_config::g_create(guid, stream, 4, abort);
    EXPECT_EQ(config->get_guid(), guid);
    // Must stop the test on a mismatch, as the next line reads four bytes from the data pointer.
    ASSERT_EQ(config->get_data_size(), 4u);
    EXPECT_EQ(std::string(static_cast<const char*>(config->get_data()), 4), "abcd");
    EXPECT_EQ(stream.remaining(), 2u);

    // Two bytes cannot fill a request for three, and this must throw instead of giving a shorter
    // configuration.
    tamberlyne_io::memory_stream_reader short_stream("ab");
    EXPECT_THROW(ui_element_config::g_create(guid, short_stream, 3, abort), tamberlyne_io::exception_io_data_truncation);
    EXPECT_EQ(ui_element_config::g_create(guid)->get_data_size(), 0u);
}

TEST(UiElement, HostColoursReplaceTheFourSystemColoursItNames) {
    service_impl_single_t<colour_host> host;
    // Four distinct values, so a mix-up between any two indexes fails below.
    host.colours[ui_element_look::colour_text] = 0x112233;
    host.colours[ui_element_look::colour_background] = 0x445566;
    host.colours[ui_element_look::colour_highlight] = 0x778899;
    host.colours[ui_element_look::colour_selection] = 0xAABBCC;
    EXPECT_EQ(ui_element_query_color(&host, 8), 0x112233u);
    EXPECT_EQ(ui_element_query_color(&host, 5), 0x445566u);
    EXPECT_EQ(ui_element_query_color(&host, 26), 0x778899u);
    EXPECT_EQ(ui_element_query_color(&host, 13), 0xAABBCCu);
    // Drops the four queries logged above, so the empty log below speaks for index 15 alone.
    host.asked.clear();
    EXPECT_EQ(ui_element_query_color(&host, 15), ui::GetSysColor(15)) << "an index the host has no name for";
    EXPECT_TRUE(host.asked.empty());

    // With an empty map the host is asked but returns false, which must end in the same system
    // colour as having no host.
    service_impl_single_t<colour_host> silent;
    EXPECT_EQ(ui_element_query_color(&silent, 8), ui::GetSysColor(8));
    EXPECT_EQ(ui_element_query_color(nullptr, 5), ui::GetSysColor(5));
}

TEST(UiElement, DarkModeOnlyWhenTheHostAnswersBlack) {
    service_impl_single_t<colour_host> host;
    EXPECT_FALSE(ui_element_is_dark_mode(&host)) << "no answer";
    // One step away from black: only exactly 0 counts as dark, not merely a very dark colour.
    host.colours[ui_element_look::colour_dark_mode] = 0x000001;
    EXPECT_FALSE(ui_element_is_dark_mode(&host));
    host.colours[ui_element_look::colour_dark_mode] = 0;
    EXPECT_TRUE(ui_element_is_dark_mode(&host));
    EXPECT_FALSE(ui_element_is_dark_mode(nullptr));
}

namespace {
// Answers with one usable and one unusable value for each of the minimum and maximum sizes, so
// both outcomes show in a single query.
ui::LRESULT limits_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    if (msg == ui::WM_GETMINMAXINFO) {
        auto* info = reinterpret_cast<ui::MINMAXINFO*>(lparam);
        info->ptMinTrackSize = {120, -5};
        info->ptMaxTrackSize.x = 0;
        info->ptMaxTrackSize.y = 400;
        return 0;
    }
    return ui::DefWindowProc(hwnd, msg, wparam, lparam);
}
} // namespace

TEST(UiElement, SizeLimitsTakeOnlyWhatTheWindowSets) {
    ui::test::Driver drv;
    ui::WNDCLASS wc;
    wc.lpfnWndProc = &limits_proc;
    wc.lpszClassName = "ui element limits test";
    ui::RegisterClass(&wc);
    ui::HWND window = ui::CreateWindowEx(0, wc.lpszClassName, "", ui::WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                         nullptr, nullptr);
    // A null window would yield the defaults checked at the end, and the limits below would then
    // fail for a misleading reason.
    ASSERT_TRUE(window);
    const ui_element_min_max_info limits = ui_element_min_max(window);
    EXPECT_EQ(limits.min_width, 120u);
    EXPECT_EQ(limits.min_height, 0u) << "a negative minimum is left out";
    EXPECT_EQ(limits.max_width, UINT32_MAX) << "a maximum of 0 is left out";
    EXPECT_EQ(limits.max_height, 400u);
    ui::DestroyWindow(window);

    // Without a window nothing is restricted: minimums are 0 and maximums the largest 32-bit
    // value.
    const ui_element_min_max_info none = ui_element_min_max(nullptr);
    EXPECT_EQ(none.min_width, 0u);
    EXPECT_EQ(none.max_height, UINT32_MAX);
}

TEST(UiElement, TypingKeysAreTheTextInputRanges) {
    // Values sit on the edges of each range, where an off-by-one would show: 63 is in and 64 out,
    // 186 to 192 are in while 185 and 193 are out.
    const std::pair<unsigned, bool> cases[] = {
        {8, true},    {9, false},   {13, true},   {27, false},  {32, true},   {63, true},   {64, false},
        {65, true},   {90, true},   {91, false},  {95, false},  {96, true},   {111, true},  {112, false},
        {185, false}, {186, true},  {192, true},  {193, false}, {218, false}, {219, true},  {223, true},
        {224, false},
    };
    for (const auto& [key, typing] : cases) EXPECT_EQ(ui_element_is_typing_key(key), typing) << key;
}

TEST(UiElement, HelpAddressEscapesVersionWordAndName) {
    // Has to stay alive during the call below, which gets no version argument and depends on the
    // service registered here.
    tam_testing::scoped_test_core_api core;
    core.add<program_version_info>(service_ptr_t<program_version_info>(new service_impl_t<version>()));
    const GUID page = {0x289D6701, 0xB93A, 0x45BE, {0xAF, 0x3A, 0x93, 0x14, 0x7B, 0xA2, 0xC2, 0xE9}};
    // In "2.1 beta/x" the dot becomes %2E, the space a plus and the slash %2F, so the version
    // stays a single path segment. The page GUID keeps its braces and upper-case digits.
    EXPECT_EQ(preferences_page_help_url(page, "External FFmpeg Decoder"),
              std::string(preferences_help_base) +
                  "2%2E1+beta%2Fx/preferences/{289D6701-B93A-45BE-AF3A-93147BA2C2E9}/External+FFmpeg+Decoder");
}
