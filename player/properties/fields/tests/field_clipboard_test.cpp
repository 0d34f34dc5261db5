// Fields through the clipboard: the private format, its text, the paste
// rules, and damaged data.
#include "player/properties/fields/field_clipboard.h"

#include "platform/ui/testing/driver.h"
#include "uilib/clipboard.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <random>

namespace MultiProperties {
namespace {

using values_t = metaField_t::values_t;

// Exercises copying and pasting of fields through the clipboard, then the binary parser on its
// own. The fixture's helpers each open the clipboard for one operation, and the tests chain them:
// copy or putText fills it, pasteInto, pasteFields or clipboardText reads it back. All of them use
// this one field setting, in which ARTIST is the multi-value field and COMMENT the multi-line one.
// The last test leaves the clipboard out and feeds randomly altered bytes to parse_fields.
const fieldInfo_t info = fieldInfo_t::parse("Artist=ARTIST;Album=ALBUM;Title=TITLE;", "COMMENT", "ARTIST");

// The outer vector has one entry per track and the inner one that track's values: {{"A", "B"}, {},
// {"C"}} is three tracks, the second without a value.
metaFieldPtr field(const char* name, std::vector<values_t> perTrack) {
    auto f = std::make_shared<metaField_t>(name, perTrack.size());
    for (std::size_t t = 0; t < perTrack.size(); ++t)
        f->setValues(t, perTrack[t]);
    return f;
}

class FieldClipboard : public ::testing::Test {
protected:
    ui::test::Driver driver;

    // Copies as the Metadata tab does: open, empty, copy, close.
    void copy(const fieldList_t& fields) {
        clipboard_scope scope(nullptr);
        // In a helper, ASSERT_TRUE leaves only the helper; the calling test records the failure
        // and goes on.
        ASSERT_TRUE(ui::EmptyClipboard());
        copy_fields(fields, info);
    }
    void putText(const std::string& text) {
        clipboard_scope scope(nullptr);
        ASSERT_TRUE(ui::EmptyClipboard());
        clipboard_set_text(text.c_str());
    }
    // The selection holds row indexes into fields, and the result tells whether the paste changed
    // anything.
    bool pasteInto(fieldList_t& fields, const std::vector<std::size_t>& selection) {
        clipboard_scope scope(nullptr);
        return paste_into_selection(fields, selection, info);
    }
    bool pasteFields(fieldList_t& fields, std::size_t tracks) {
        clipboard_scope scope(nullptr);
        return paste_fields(fields, tracks);
    }
    std::string clipboardText() {
        clipboard_scope scope(nullptr);
        std::string text;
        // EXPECT, not ASSERT, because the ASSERT macros return without a value and so need a void
        // function.
        EXPECT_TRUE(clipboard_get_text(text));
        return text;
    }
};

TEST_F(FieldClipboard, ThePrivateFormatRoundTripsEveryTrackAndGoesWithItsText) {
    // The data covers several values, no value, one empty string and non-ASCII UTF-8. A track with
    // {""} must come back different from a track with {}.
    const fieldList_t copied{field("ARTIST", {{"A", "B"}, {}, {"C"}}), field("x", {{""}, {"\xC3\xA9"}, {}})};
    copy(copied);
    const auto contents = driver.clipboard();
    ASSERT_EQ(2u, contents.size());
    // The order matters: the private format is put first, the text second.
    EXPECT_EQ(field_clipboard_format_name, contents[0].name);
    EXPECT_EQ(ui::CF_UNICODETEXT, contents[1].format);

    clipboard_scope scope(nullptr);
    fieldList_t read;
    ASSERT_TRUE(read_clipboard_fields(read));
    ASSERT_EQ(2u, read.size());
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(copied[i]->name(), read[i]->name());
        ASSERT_EQ(3u, read[i]->trackCount());
        for (std::size_t t = 0; t < 3; ++t)
            EXPECT_EQ(copied[i]->values(t), read[i]->values(t)) << i << "/" << t;
    }
}

TEST_F(FieldClipboard, TextCutsMultiLineValuesOnlyWhenSeveralFieldsGo) {
    copy({field("COMMENT", {{"one\r\ntwo"}}), field("TITLE", {{"t\nu"}})});
    // COMMENT is no standard field here, so its name goes in angle brackets, while TITLE gets its
    // display name. Both a CR LF and a bare LF end the part that is kept.
    EXPECT_EQ("<COMMENT> : one (...)\r\nTitle : t (...)", clipboardText());
    copy({field("COMMENT", {{"one\r\ntwo"}})});
    EXPECT_EQ("<COMMENT> : one\r\ntwo", clipboardText());
    copy({field("ARTIST", {{"a"}, {"b"}})});
    EXPECT_EQ(std::string("Artist : ") + multiple_values_marker + " a; b", clipboardText());
    // Copying no fields still leaves a text on the clipboard, an empty one, as clipboardText
    // expects the read to succeed.
    copy({});
    EXPECT_EQ("", clipboardText());
}

TEST_F(FieldClipboard, DamagedPrivateDataReadsAsNothingAndPasteFallsBackToText) {
    std::vector<std::uint8_t> data = serialize_fields({field("ALBUM", {{"x"}, {"y"}})});
    // The first entry stands for no private data at all, since the loop below skips
    // clipboard_set_data for an empty block.
    const std::vector<std::vector<std::uint8_t>> damaged{
        {},
        std::vector<std::uint8_t>(data.begin(), data.end() - 1), // ends early
        [&] {
            auto d = data;
            d.push_back(0);
            return d;
        }(),                      // trailing byte
        {0xFF, 0xFF, 0xFF, 0xFF}, // impossible count
    };
    for (const auto& bytes : damaged) {
        {
            clipboard_scope scope(nullptr);
            ASSERT_TRUE(ui::EmptyClipboard());
            if (!bytes.empty()) clipboard_set_data(field_clipboard_format(), bytes.data(), bytes.size());
            clipboard_set_text("fallback");
        }
        fieldList_t fields{field("ALBUM", {{"old"}, {"old"}})};
        {
            clipboard_scope scope(nullptr);
            fieldList_t read;
            // A failed read must also leave the output list empty, not half filled.
            EXPECT_FALSE(read_clipboard_fields(read));
            EXPECT_TRUE(read.empty());
        }
        // paste_fields does not take text, so it refuses here, while paste_into_selection uses it
        // and fills both tracks of the row.
        EXPECT_FALSE(pasteFields(fields, 2));
        EXPECT_TRUE(pasteInto(fields, {0}));
        EXPECT_EQ("fallback", fields[0]->joined(1));
    }
}

TEST_F(FieldClipboard, PastedTextFillsOneRowWholeOrSeveralLineByLine) {
    fieldList_t fields{field("ARTIST", {{"o"}, {"o"}}), field("ALBUM", {{"o"}, {"o"}}),
                       field("TITLE", {{"o"}, {"o"}})};
    putText("a;b");
    EXPECT_TRUE(pasteInto(fields, {0}));
    // ARTIST is a multi-value field, so the pasted "a;b" becomes two values, and both tracks get
    // them.
    EXPECT_EQ((values_t{"a", "b"}), fields[0]->values(0));
    EXPECT_EQ((values_t{"a", "b"}), fields[0]->values(1));

    putText("one line");
    // One line for three rows: the first selected row takes it and the other two are emptied.
    EXPECT_TRUE(pasteInto(fields, {0, 1, 2}));
    EXPECT_EQ((values_t{"one line"}), fields[0]->values(1));
    EXPECT_TRUE(fields[1]->allTracksEmpty());
    EXPECT_TRUE(fields[2]->allTracksEmpty());

    putText("first\r\nsecond");
    // With as many lines as rows, each row takes its own line, on both tracks.
    EXPECT_TRUE(pasteInto(fields, {1, 2}));
    EXPECT_EQ("first", fields[1]->joined(0));
    EXPECT_EQ("second", fields[2]->joined(1));
    EXPECT_FALSE(pasteInto(fields, {1, 2})); // the same again changes nothing
}

TEST_F(FieldClipboard, AOneTrackFieldPastedIntoARowFillsEveryTrackUnderTheRowsName) {
    copy({field("COMPOSER", {{"Bach"}})});
    // Five target tracks against one copied track; ALBUM's empty tracks must be filled as well as
    // the one holding "x".
    fieldList_t fields{field("ARTIST", {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}}),
                       field("ALBUM", {{"x"}, {}, {}, {}, {}})};
    EXPECT_TRUE(pasteInto(fields, {1}));
    EXPECT_EQ("ALBUM", fields[1]->name());
    for (std::size_t t = 0; t < 5; ++t)
        EXPECT_EQ("Bach", fields[1]->joined(t)) << t;
    EXPECT_EQ("e", fields[0]->joined(4));

    // Three copied fields into two rows: the two rows only.
    copy({field("A", {{"1"}}), field("B", {{"2"}}), field("C", {{"3"}})});
    EXPECT_TRUE(pasteInto(fields, {0, 1}));
    ASSERT_EQ(2u, fields.size());
    EXPECT_EQ("1", fields[0]->joined(3));
    EXPECT_EQ("2", fields[1]->joined(3));
}

TEST_F(FieldClipboard, PasteFieldsReplacesByNameInAnyCaseAndAppendsTheOthers) {
    // The first two copied fields have five tracks, but the paste below is for two, so only the
    // values of tracks 0 and 1 are taken.
    copy({field("album", {{"A0"}, {"A1"}, {"A2"}, {"A3"}, {"A4"}}),
          field("MOOD", {{"m0"}, {"m1"}, {"m2"}, {"m3"}, {"m4"}}), field("ONE", {{"only"}})});
    fieldList_t fields{field("ARTIST", {{"x"}, {"y"}}), field("ALBUM", {{"old"}, {"old"}})};
    ASSERT_TRUE(pasteFields(fields, 2));
    // Two fields were there and two are appended: "album" replaces ALBUM in its place, MOOD and
    // ONE have no match.
    ASSERT_EQ(4u, fields.size());
    EXPECT_EQ("A0", fields[1]->joined(0));
    EXPECT_EQ("A1", fields[1]->joined(1));
    EXPECT_EQ("MOOD", fields[2]->name());
    EXPECT_EQ(2u, fields[2]->trackCount());
    EXPECT_EQ("m1", fields[2]->joined(1));
    EXPECT_EQ("only", fields[3]->joined(1)); // one track given to both
    EXPECT_EQ("y", fields[0]->joined(1));

    putText("just text");
    EXPECT_FALSE(pasteFields(fields, 2));
    EXPECT_EQ(4u, fields.size());
}

// Mutated private data, each copy in a block of exactly its size, so that
// the sanitizer stops any read past it.
TEST(FieldClipboardData, MutatedDataNeverReadsPastItsBlock) {
    const std::vector<std::uint8_t> good = serialize_fields(
        {field("ARTIST", {{"A", "B"}, {}, {"C"}}), field("COMMENT", {{"long text\r\nline"}, {""}, {"x"}})});
    // A fixed seed, so each run makes the same mutations and a failure can be repeated.
    std::mt19937 random(116);
    for (int round = 0; round < 4000; ++round) {
        std::vector<std::uint8_t> bytes = good;
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % bytes.size();
            switch (random() % 3) {
            case 0:
                bytes[at] = std::uint8_t(random());
                break;
            case 1:
                // Cuts the data to its first at bytes; at 0 leaves nothing.
                bytes.resize(at);
                break;
            default:
                bytes.insert(bytes.begin() + at, std::uint8_t(random()));
            }
            // Another edit would compute random() % 0, so an emptied block ends the edits.
            if (bytes.empty()) break;
        }
        std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[bytes.size()]);
        if (!bytes.empty()) std::memcpy(block.get(), bytes.data(), bytes.size());
        fieldList_t out;
        if (parse_fields(block.get(), bytes.size(), out)) {
            // An edit can leave valid data. The parser may accept it only if writing the result
            // again gives the same bytes, so nothing is silently ignored or corrected.
            EXPECT_EQ(bytes, serialize_fields(out)); // what parses is what it says
        } else {
            EXPECT_TRUE(out.empty());
        }
    }
    // The unaltered data must parse, otherwise a parser that refused everything would pass the
    // loop above.
    fieldList_t out;
    ASSERT_TRUE(parse_fields(good.data(), good.size(), out));
    EXPECT_EQ(good, serialize_fields(out));
}

} // namespace
} // namespace MultiProperties
