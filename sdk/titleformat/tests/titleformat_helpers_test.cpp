// The helpers around title formatting: output filters, number writing and
// reading, and the compile with a fallback.
#include "sdk/titleformat/titleformat_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/zcl/stringLite.h"

namespace {

class recording_out final : public titleformat_text_out {
public:
    void write(const GUID& kind, const char* text, std::size_t length) override {
        // Follows the writer's contract: the text ends at length bytes or at the first zero,
        // whichever comes first. It is copied because the caller's buffer need not outlive the
        // call.
        pieces.emplace_back(kind, std::string(text, ::strnlen(text, length)));
    }
    std::vector<std::pair<GUID, std::string>> pieces;
};

class fixed_params final : public titleformat_hook_function_params {
public:
    explicit fixed_params(std::vector<std::string> values) : m_values(std::move(values)) {}
    std::size_t get_param_count() override { return m_values.size(); }
    void get_param(std::size_t index, const char*& text, std::size_t& length) override {
        // Static, so the pointer handed out for an index past the end stays valid after the
        // return.
        static const char empty[] = "";
        // Points into m_values, so the text lives as long as this object does.
        text = index < m_values.size() ? m_values[index].data() : empty;
        length = index < m_values.size() ? m_values[index].size() : 0;
    }

private:
    std::vector<std::string> m_values;
};

// Runs one text through a filter built for the given set. The output starts with "<", so a result
// that still begins with it shows that the filter appends and leaves earlier text alone. Without
// an explicit length the whole std::string counts, including bytes behind an embedded zero.
std::string filtered(const char* set, const GUID& kind, const std::string& text,
                     std::size_t length = SIZE_MAX) {
    titleformat_replace_chars_filter filter(set);
    zcl::stringLite out("<");
    filter.write(kind, out, text.c_str(), length == SIZE_MAX ? text.size() : length);
    return out.c_str();
}

} // namespace

TEST(TitleformatReplaceCharsFilter, ReplacesOnlyInFieldText) {
    const GUID meta = titleformat_inputtypes::meta;
    const GUID other = titleformat_inputtypes::unknown;
    const struct {
        const char* set;
        GUID kind;
        std::string text;
        const char* expected;
    } cases[] = {
        {"\t", meta, "a\tb", "<a_b"},
        {"\t", other, "a\tb", "<a\tb"},
        {"\t|", meta, "|a\t\tb|", "<_a__b_"},
        {"\xC3\xA9", meta, "caf\xC3\xA9 \xC3\xA8", "<caf_ \xC3\xA8"},
        // A set character that is only part of another's bytes does not match.
        {"\xA9", meta, "\xC3\xA9x", "<\xC3\xA9x"},
        {"x", meta, "axb\xFFxc", "<a_b"}, // an invalid sequence ends the text
        {"", meta, "a\tb", "<a\tb"},
        {"\t", meta, std::string("a\0\tb", 4), "<a"},
    };
    // Each matching character gives one underscore, however many bytes it has: the two bytes of
    // \xC3\xA9 become a single "_", while two tabs in a row become two. In the last case the
    // length is 4, yet the output ends at the zero after "a", so the tab behind it is never seen.
    for (const auto& c : cases)
        EXPECT_EQ(filtered(c.set, c.kind, c.text), c.expected) << c.text;
}

TEST(TitleformatFilterControlChars, ReplacesBytesBelowSpace) {
    zcl::stringLite out;
    // The bytes sit on both sides of the border: 0x1F is replaced, while the space (0x20), 0x7F
    // and the bytes of a multibyte character stay.
    titleformat_filter_control_chars(out, "a\nb\x01\x1f \x7f\xC3\xA9");
    EXPECT_STREQ(out.c_str(), "a_b__ \x7f\xC3\xA9");
    // Empties the string, so that the second result is compared on its own.
    out.shorten(0);
    // Length 3 covers "ab" and the tab; "cd" must not appear.
    titleformat_filter_control_chars(out, "ab\tcd", 3);
    EXPECT_STREQ(out.c_str(), "ab_");
}

TEST(TitleformatParamUint, ReadsLeadingDigits) {
    fixed_params params({"12abc", "", "abc", "007", "4294967295", "4294967296", "99999999999999999999999"});
    // One entry more than there are parameters: index 7 is past the end, where fixed_params gives
    // an empty text, which reads as 0. Values above 4294967295 stop at that number instead of
    // wrapping, so 4294967296 does not become 0.
    const uint32_t expected[] = {12, 0, 0, 7, 4294967295u, 4294967295u, 4294967295u, 0};
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(titleformat_param_uint(&params, i), expected[i]) << i;
}

TEST(TitleformatWriteUint, PadsToTheDigitsOfTheMaximum) {
    // The maximum only sets the least width: 120 has three digits, so 7 becomes "007". A maximum
    // of 0 or below adds no padding, and a value longer than the maximum is written whole, as 1234
    // is with 99. The last row has 20 digits against the 19 of INT64_MAX.
    const struct {
        uint64_t value;
        int64_t maximum;
        const char* text;
    } cases[] = {{7, 120, "007"},
                 {7, 9, "7"},
                 {7, 0, "7"},
                 {7, -50, "7"},
                 {1234, 99, "1234"},
                 {0, 1000, "0000"},
                 {18446744073709551615u, INT64_MAX, "18446744073709551615"}};
    for (const auto& c : cases) {
        recording_out out;
        titleformat_write_uint_padded(&out, c.value, c.maximum);
        // Padding and digits must arrive as one write, since an output filter would see separate
        // pieces separately. The check is fatal because the next lines read the first piece.
        ASSERT_EQ(out.pieces.size(), 1u);
        EXPECT_EQ(out.pieces[0].second, c.text) << c.value << " of " << c.maximum;
        EXPECT_TRUE(out.pieces[0].first == titleformat_inputtypes::unknown);
    }
    recording_out out;
    // The plain writer takes the kind from its caller, where the padded one reported unknown.
    titleformat_write_uint(&out, 42, titleformat_inputtypes::meta);
    EXPECT_EQ(out.pieces[0].second, "42");
    EXPECT_TRUE(out.pieces[0].first == titleformat_inputtypes::meta);
}

namespace {

// A compiler that refuses the scripts it is told to.
class refusing_compiler : public titleformat_compiler {
public:
    explicit refusing_compiler(std::vector<std::string> refused) : m_refused(std::move(refused)) {}
    bool compile(service_ptr_t<titleformat_object>& slot, const char* script) override {
        // Recorded before the refusal is decided, so failed attempts appear in the list too.
        compiled.emplace_back(script);
        // The slot ends up empty on success as well; the tests judge by the recorded scripts and
        // not by the slot.
        slot.release();
        for (const std::string& r : m_refused)
            if (r == script) return false;
        return true;
    }
    service_ptr_t<titleformat_object>& concatenate(service_ptr_t<titleformat_object>& slot,
                                                   const service_ptr_t<titleformat_object>*,
                                                   std::size_t) override {
        return slot;
    }
    std::vector<std::string> compiled;

private:
    std::vector<std::string> m_refused;
};

} // namespace

TEST(TitleformatCompileOrFilename, FallsBackToTheFileName) {
    service_impl_single_t<refusing_compiler> good(std::vector<std::string>{});
    service_ptr_t<titleformat_object> slot;
    titleformat_compile_or_filename(good, slot, "%title%");
    // A single entry proves that a successful compile does not go on to the fallback.
    EXPECT_EQ(good.compiled, std::vector<std::string>{"%title%"});

    service_impl_single_t<refusing_compiler> bad(std::vector<std::string>{"$broken("});
    titleformat_compile_or_filename(bad, slot, "$broken(");
    // The order matters: the refused script is tried first, then the file name script.
    EXPECT_EQ(bad.compiled, (std::vector<std::string>{"$broken(", "%filename%"}));
}

namespace {

// Answers for positions: the field "where" writes them, the function $at()
// writes them and its first argument.
class positioned_fields : public service_base {
public:
    // Points at a counter owned by the test, raised on construction and lowered on destruction.
    // The counter must outlive the object.
    int* alive;
    explicit positioned_fields(int* counter) : alive(counter) { ++*alive; }
    ~positioned_fields() { --*alive; }
    std::vector<std::string> asked;

    bool process_field(int playlist, std::size_t item, titleformat_text_out* out, const char* name,
                       std::size_t name_length, bool& found) {
        // Noted before the name is examined, so declined fields are listed too. The name is built
        // from its length and needs no terminating zero.
        asked.push_back(std::string(name, name_length));
        if (std::string(name, name_length) != "where") return false;
        const std::string text = std::to_string(playlist) + "/" + std::to_string(item);
        out->write(titleformat_inputtypes::unknown, text.c_str(), text.size());
        found = true;
        return true;
    }
    bool process_function(int playlist, std::size_t item, titleformat_text_out* out, const char* name,
                          std::size_t name_length, titleformat_hook_function_params* params, bool& found) {
        if (std::string(name, name_length) != "at") return false;
        const char* first;
        std::size_t length;
        params->get_param(0, first, length);
        const std::string text =
            std::to_string(playlist) + ":" + std::to_string(item) + ":" + std::string(first, length);
        out->write(titleformat_inputtypes::unknown, text.c_str(), text.size());
        // Handled and found are separate answers: this function writes text and returns true, yet
        // reports itself as false.
        found = false;
        return true;
    }
};

TEST(TitleformatHookForward, PassesItsTwoValuesInFrontOfEveryRequest) {
    int alive = 0;
    {
        service_ptr_t<positioned_fields> fields = new service_impl_t<positioned_fields>(&alive);
        // Both hooks share one target and differ only in the two values they hold, so a mix-up
        // would show in the text written.
        titleformat_hook_forward<positioned_fields, int, std::size_t> third(fields, 2, 7);
        titleformat_hook_forward<positioned_fields, int, std::size_t> first(fields, 0, 0);
        titleformat_hook& hook = third;

        recording_out out;
        bool found = false;
        EXPECT_TRUE(hook.process_field(&out, "where", 5, found));
        EXPECT_TRUE(found);
        // Length 5 cuts "where-else" to "where", so the field is answered; a hook that read on to
        // the terminating zero would see another name.
        EXPECT_TRUE(first.process_field(&out, "where-else", 5, found));
        EXPECT_FALSE(hook.process_field(&out, "title", 5, found));
        fixed_params params({"x"});
        EXPECT_TRUE(hook.process_function(&out, "at", 2, &params, found));
        // found was still true from the earlier field calls, so false here proves that the
        // target's answer came back through the hook's reference.
        EXPECT_FALSE(found);
        EXPECT_FALSE(hook.process_function(&out, "other", 5, &params, found));
        std::vector<std::string> texts;
        for (const auto& piece : out.pieces)
            texts.push_back(piece.second);
        // Three texts for five requests: the two declined ones wrote nothing.
        EXPECT_EQ(texts, (std::vector<std::string>{"2/7", "0/0", "2:7:x"}));
        EXPECT_EQ(fields->asked, (std::vector<std::string>{"where", "where", "title"}));
        // Drops the test's own reference. The count must stay at 1 until the hooks are destroyed
        // at the end of the block, and then fall to 0.
        fields.release();
        // The hooks still hold it.
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0);
}

} // namespace
