// The incoming sort script when the stored pattern does not compile: a
// compiler that refuses unbalanced calls, as a stricter one would, and
// otherwise reads the script as one field name between percent signs.
#include "player/playlists/incoming_item_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "player/core/config/config_store.h"
#include "player/playlists/tests/core_for_tests.h"

namespace {

class field_script : public titleformat_object {
public:
    explicit field_script(std::string field) : m_field(std::move(field)) {}
    void run(titleformat_hook*, zcl::string_base& out, titleformat_output_filter*) override {
        out.set_bounded("");
    }
    const char* get_used_field(std::size_t index) override { return index == 0 ? m_field.c_str() : nullptr; }
    const char* get_used_function(std::size_t) override { return nullptr; }
    bool needs_info() override { return true; }

private:
    std::string m_field;
};

class strict_compiler : public titleformat_compiler {
public:
    bool compile(service_ptr_t<titleformat_object>& slot, const char* script) override {
        const std::string text = script ? script : "";
        ++compiled;
        if (text.find('(') != std::string::npos && text.find(')') == std::string::npos) return false;
        slot = new service_impl_t<field_script>(text.size() > 2 ? text.substr(1, text.size() - 2) : text);
        return true;
    }
    service_ptr_t<titleformat_object>& concatenate(service_ptr_t<titleformat_object>& slot,
                                                   const service_ptr_t<titleformat_object>*,
                                                   std::size_t) override {
        return slot;
    }
    int compiled = 0;
};

// The store is the core's own registration, which this reference links in.
// A store of the test's own beside it would be a second one whenever other
// code of the core that the program links refers to the core's.
[[maybe_unused]] config_store_impl& (*const g_config_store)() = &config_store_instance;
service_factory_single_t<strict_compiler, titleformat_compiler> g_compiler;

TEST(IncomingSortFallback, APatternThatDoesNotCompileSortsByPathAndStaysAsTyped) {
    playlists_test::ensure_core();
    strict_compiler& compiler = g_compiler.get_static_instance();
    tamberlyne_playlists::set_incoming_sort_pattern("$if(");
    const int before = compiler.compiled;
    auto script = tamberlyne_playlists::get_incoming_sort_script();
    ASSERT_TRUE(script.is_valid());
    EXPECT_STREQ(script->get_used_field(0), "path_sort");
    EXPECT_EQ(compiler.compiled, before + 2) << "the pattern, then the default";
    EXPECT_EQ(tamberlyne_playlists::get_incoming_sort_pattern(), "$if(");
    EXPECT_EQ(tamberlyne_playlists::cfg_incoming_sort_pattern.get(), "$if(");
    // The fallback is cached under the text as typed.
    EXPECT_EQ(tamberlyne_playlists::get_incoming_sort_script().get_ptr(), script.get_ptr());
    EXPECT_EQ(compiler.compiled, before + 2);
}

} // namespace
