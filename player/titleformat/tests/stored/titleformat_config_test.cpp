// The stored title-formatting patterns over a real configuration store on a
// temporary config.sqlite: their keys, defaults and branch, compiling on
// demand, set and its change listeners, and the lookup by GUID.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/zcl/format.h"
#include "foundation/zcl/stringLite.h"
#include "player/core/tests/support/cfgvar_test_support.h"
#include "player/titleformat/titleformat_config_impl.h"
#include "sdk/config/advconfig.h"
#include "sdk/titleformat/titleformat_config.h"

using namespace cfgvar_test;

namespace {

// The strings are copies, so a record stays readable after the pointers passed to the listener are
// gone.
struct heard_change {
    GUID setting;
    std::string label;
    std::string text;
};

// Records each change in order of arrival, which lets a test check both how often listeners were
// called and with what.
class recording_listener : public config_change_listener {
public:
    void on_setting_changed(const GUID& setting, const char* label, const char* text,
                            std::size_t length) override {
        // The text is taken by its length, not up to a NUL, so a wrong length passed by the caller
        // shows up in the record.
        heard.push_back({setting, label, std::string(text, length)});
    }
    std::vector<heard_change> heard;
};
// One static instance serves the whole test program, so its records outlive a single test and have
// to be cleared between tests.
service_factory_single_t<recording_listener> g_listener;

// With no hook there is nothing to answer for a field, and %title% comes out as a question mark.
// The tests below rely on that.
std::string run(titleformat_object& script) {
    zcl::stringLite out;
    script.run(nullptr, out, nullptr);
    return out.c_str();
}

// EXPECT is used because the ASSERT macros return without a value and cannot stand in a function
// that returns one. A failed lookup therefore still returns, with whatever pointer the lookup
// left.
titleformat_config::ptr pattern(const GUID& guid) {
    titleformat_config::ptr found;
    EXPECT_TRUE(titleformat_config_find(guid, found));
    return found;
}

class StoredPatterns : public ::testing::Test {
protected:
    // The harness member is constructed before this body runs, although it is declared further
    // down, so the store is set up before core() is called.
    StoredPatterns() {
        core();
        services_available = true;
        g_listener.get_static_instance().heard.clear();
    }
    storeHarness harness;
};

TEST_F(StoredPatterns, EachPatternSitsUnderItsKeyWithItsDefault) {
    // The text column is compared with both the current and the default pattern, since nothing has
    // been set yet in this test.
    const struct {
        const char* guid;
        const char* label;
        double priority;
        const char* text;
    } expected[] = {
        {"B905715B-4B26-4E0E-B3B8-FF4A232A4258", "Playlist", 5.0,
         "%list_index%. [%album artist% - ]['['%album%[ CD%discnumber%][ #%tracknumber%]']' ]%title%[ '//' "
         "%track artist%]\r\n$tab()\r\n%length%"},
        {"D02F2D01-BED3-46E8-B664-8B1F07E78F69", "Main window title", 4.0,
         "[%artist% - ]['['%album%[ CD%discnumber%][ #%tracknumber%]']' ]%title%"},
        {"70B56942-3C37-427B-8D58-3A2DF3D835BD", "Status bar", 3.0,
         "%codec% %bitrate%kbps %samplerate%Hz %channels%'   \xC2\xA4   '%playback_time%[ / %length%]"},
        {"A2051E09-A1EA-471B-B146-7375413105D2", "Copy command", 2.0,
         "[%list_index%. ][%artist% - ]['['%album%[ CD%discnumber%][ #%tracknumber%]']' ]%title%"},
        {"8E728600-7BBD-4A5C-A001-40A450427EB6", "Notification area icon tooltip", 1.0, "%title%"},
    };
    for (const auto& e : expected) {
        // The GUID is parsed from text and printed again inside the key, so the key must use this
        // same upper-case form with dashes and without braces.
        const GUID guid = zcl::text_to_guid(e.guid);
        EXPECT_EQ(tlyn_titleformat::titleformat_config_key(guid), std::string("titleformat.") + e.guid);
        titleformat_config::ptr found = pattern(guid);
        // The loop uses the pointer from here on, so a failed lookup has to end the test.
        ASSERT_TRUE(found.is_valid()) << e.guid;
        zcl::stringLite text, label;
        found->get_pattern(text);
        EXPECT_STREQ(text.c_str(), e.text) << e.guid;
        // The same string is reused on purpose of comparison: the default has to replace the
        // earlier text, as an append would double it.
        found->get_default_pattern(text);
        EXPECT_STREQ(text.c_str(), e.text) << e.guid;
        found->get_name(label);
        EXPECT_STREQ(label.c_str(), e.label);
        EXPECT_EQ(found->get_sort_priority(), e.priority);

        // The settings tree finds the entry under the legacy branch.
        service_ptr_t<advconfig_string_item> entry;
        ASSERT_TRUE(advconfig_find_by_guid(guid, entry)) << e.guid;
        EXPECT_EQ(entry->get_parent(), titleformat_patterns::branch);
    }
    service_ptr_t<advconfig_branch_item> branch;
    ASSERT_TRUE(advconfig_find_by_guid(titleformat_patterns::branch, branch));
    EXPECT_EQ(branch->get_parent(), advconfig_branch_display);
}

TEST_F(StoredPatterns, CompilesOnceAndAgainOnlyAfterTheTextChanged) {
    titleformat_config::ptr main_title = pattern(titleformat_patterns::main_window_title);
    service_ptr_t<titleformat_object> first, second, third;
    ASSERT_TRUE(main_title->get_compiled(first));
    EXPECT_EQ(run(*first), "?");
    ASSERT_TRUE(main_title->get_compiled(second));
    // Both references are still held, so equal addresses mean one shared object and not a new one
    // placed in freed memory. The same holds for the inequality after the text has changed.
    EXPECT_EQ(first.get_ptr(), second.get_ptr());

    main_title->set("now $upper(x)");
    ASSERT_TRUE(main_title->get_compiled(third));
    EXPECT_NE(third.get_ptr(), first.get_ptr());
    EXPECT_EQ(run(*third), "now X");

    // The text went to the store under the pattern's key, and every listener
    // heard it.
    EXPECT_EQ(harness.query("SELECT value FROM configStrings WHERE "
                            "name='titleformat.D02F2D01-BED3-46E8-B664-8B1F07E78F69';"),
              "now $upper(x)");
    const auto& heard = g_listener.get_static_instance().heard;
    // ASSERT protects the indexing below. The count is one because the fixture cleared the records
    // and this test calls set once.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].setting, titleformat_patterns::main_window_title);
    EXPECT_EQ(heard[0].label, "Main window title");
    EXPECT_EQ(heard[0].text, "now $upper(x)");
}

TEST_F(StoredPatterns, EmptyTextGivesNoScriptUntilSomethingWasCompiled) {
    titleformat_config::ptr tooltip = pattern(titleformat_patterns::tray_tooltip);
    tooltip->set("");
    service_ptr_t<titleformat_object> script;
    // There is no earlier script at this point, so the empty text yields a failure and leaves the
    // pointer empty.
    EXPECT_FALSE(tooltip->get_compiled(script));
    EXPECT_TRUE(script.is_empty());

    tooltip->set("%title%x");
    ASSERT_TRUE(tooltip->get_compiled(script));
    EXPECT_EQ(run(*script), "?x");

    // Once a script exists, emptying the text compiles the empty script.
    tooltip->set("");
    service_ptr_t<titleformat_object> empty;
    // The same empty text now succeeds, because a script was compiled before. The result is a new
    // object that writes nothing, not the old script.
    ASSERT_TRUE(tooltip->get_compiled(empty));
    EXPECT_NE(empty.get_ptr(), script.get_ptr());
    EXPECT_EQ(run(*empty), "");
}

TEST_F(StoredPatterns, ACountedTextEndsAtItsLengthAndAtANul) {
    titleformat_config::ptr status = pattern(titleformat_patterns::status_bar);
    status->set("abcdef", 3);
    zcl::stringLite text;
    status->get_pattern(text);
    EXPECT_STREQ(text.c_str(), "abc");
    // The count of 5 covers all the bytes of ab, NUL, cd, yet the text ends at the NUL. The
    // listener must be given the shortened text too, with length 2.
    status->set("ab\0cd", 5);
    status->get_pattern(text);
    EXPECT_STREQ(text.c_str(), "ab");
    EXPECT_EQ(g_listener.get_static_instance().heard.back().text, "ab");
}

TEST_F(StoredPatterns, LookupByGuidGivesTheCompiledScript) {
    service_ptr_t<titleformat_object> script;
    // The null GUID names no pattern: the lookup fails and leaves the pointer empty.
    EXPECT_FALSE(titleformat_config_get_compiled(zcl::guid_null, script));
    EXPECT_TRUE(script.is_empty());
    ASSERT_TRUE(titleformat_config_get_compiled(titleformat_patterns::copy_command, script));
    service_ptr_t<titleformat_object> again;
    ASSERT_TRUE(titleformat_config_get_compiled(titleformat_patterns::copy_command, again));
    EXPECT_EQ(again.get_ptr(), script.get_ptr());
}

TEST_F(StoredPatterns, ThreadsAskingAtOnceShareOneScriptPerText) {
    titleformat_config::ptr playlist = pattern(titleformat_patterns::playlist);
    // Sized before the threads start, so each thread writes its own element and the vector does
    // not move.
    std::vector<titleformat_object*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            // The thread index is captured by value because the loop goes on changing it; the rest
            // is captured by reference and outlives the threads, which are joined below.
            service_ptr_t<titleformat_object> script;
            for (int k = 0; k < 200; ++k)
                playlist->get_compiled(script);
            // Only the address is kept, for comparison. The thread's own reference ends with the
            // lambda.
            seen[t] = script.get_ptr();
        });
    // All threads must be finished before their results are read.
    for (auto& thread : threads)
        thread.join();
    for (titleformat_object* s : seen)
        EXPECT_EQ(s, seen[0]);
}

} // namespace
