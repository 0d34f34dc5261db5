// The item properties stored with tracks, and the %zu_*% fields read from
// them: cuts at the technical-field limit, the computed rating fields, and
// tracks that are no items or have no info.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "plugins/video/album/item/item_fields.h"
#include "plugins/video/input/item_storage.h"
#include "plugins/video/input/large_fields_config.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/testing/info_track.h"

namespace {

using zu::props::PropertySet;
using Prop = sa::Property;
using Limits = service_impl_single_t<zu::LargeFieldsConfigImpl>;
using Storage = service_impl_single_t<zu::props::StorageImpl>;
using Provider = service_impl_single_t<zu::props::DisplayFieldProvider>;

using tam_testing::info_record;

// A track of an item whose cached info record is given, or that has none.
class info_track : public tam_testing::info_track {
public:
    // The default path carries the "zu+" prefix, so a track counts as an item unless a test
    // replaces its location. Its record stays unset until a test gives it one.
    info_track() : tam_testing::info_track("zu+https://h.test/watch?v=1") {}
    std::string title; // what %title% gives when formatting the track
    bool format_title(titleformat_hook*, zcl::string_base& out, titleformat_object* script,
                      titleformat_output_filter* filter) override;
};

// A script of literals and %field% references, the fields from the hook; an
// unterminated reference ends the script.
class literal_script : public titleformat_object {
public:
    std::string pattern;
    void run(titleformat_hook* hook, zcl::string_base& out, titleformat_output_filter*) override {
        // The output string may hold an earlier result, and everything below appends, so it is
        // emptied first.
        out.shorten(0);
        struct sink : titleformat_text_out {
            std::string text;
            void write(const GUID&, const char* value, std::size_t length) override {
                // A length of SIZE_MAX means that the text is zero-terminated and has to be
                // measured.
                text.append(value, length == SIZE_MAX ? std::strlen(value) : length);
            }
        };
        // Each round copies the literal text up to the next '%', then resolves the name up to the
        // closing one. For "[%title%]" the first round appends "[" and the title and moves past
        // the second '%'; the next round appends "]" and stops.
        for (std::size_t i = 0; i < pattern.size();) {
            const std::size_t start = pattern.find('%', i);
            out.append_bounded(pattern.c_str() + i, (start == std::string::npos ? pattern.size() : start) - i);
            if (start == std::string::npos) break;
            const std::size_t end = pattern.find('%', start + 1);
            if (end == std::string::npos) break;
            sink field;
            bool found = false;
            // Without a hook the flag stays false, so the reference comes out as "?", just as for
            // a name the hook does not know.
            if (hook) hook->process_field(&field, pattern.c_str() + start + 1, end - start - 1, found);
            out.append_bounded(found ? field.text.c_str() : "?", found ? field.text.size() : 1);
            i = end + 1;
        }
    }
    const char* get_used_field(std::size_t) override { return nullptr; }
    const char* get_used_function(std::size_t) override { return nullptr; }
    bool needs_info() override { return true; }
};

// Compiling only stores the script text, so it cannot fail on syntax; the pattern is interpreted
// when the script runs.
class literal_compiler : public titleformat_compiler {
public:
    bool compile(service_ptr_t<titleformat_object>& slot, const char* script) override {
        service_ptr_t<literal_script> compiled = new service_impl_t<literal_script>();
        compiled->pattern = script;
        slot = compiled;
        return true;
    }
    service_ptr_t<titleformat_object>& concatenate(service_ptr_t<titleformat_object>& slot,
                                                   const service_ptr_t<titleformat_object>*, std::size_t) override {
        return slot;
    }
};
// Registered as a static object, so the compiler is in place before the first test body runs.
service_factory_single_t<literal_compiler> g_literal_compiler;

// The caller's hook is ignored and the script sees a hook that knows only "title". A script run
// through a track therefore cannot pick up fields from elsewhere.
bool info_track::format_title(titleformat_hook*, zcl::string_base& out, titleformat_object* script,
                              titleformat_output_filter* filter) {
    const std::map<std::string, std::string> fields{{"title", title}};
    struct hook : titleformat_hook {
        // A reference is enough because the hook lives no longer than the map in this call.
        const std::map<std::string, std::string>& fields;
        explicit hook(const std::map<std::string, std::string>& f) : fields(f) {}
        bool process_field(titleformat_text_out* o, const char* name, std::size_t n, bool& found) override {
            // The name is a slice of the script's pattern and is not zero-terminated at its end,
            // so the length has to be used.
            const auto it = fields.find(std::string(name, n));
            found = it != fields.end();
            if (found) o->write(titleformat_inputtypes::meta, it->second.c_str());
            return found;
        }
        bool process_function(titleformat_text_out*, const char*, std::size_t, titleformat_hook_function_params*,
                              bool& found) override {
            found = false;
            return false;
        }
    } h(fields);
    script->run(&h, out, filter);
    return true;
}

// A track whose info was written by the storage from these properties.
service_ptr_t<info_track> track_of(const PropertySet& properties, const zu::LargeFieldsConfig& limits) {
    // The record is filled through the storage's own Write and only then attached to the track, so
    // field names and cuts are those of the code under test and not written out by hand here.
    service_ptr_t<info_record> record = new service_impl_t<info_record>();
    Storage(&limits).Write(properties, record->data);
    service_ptr_t<info_track> track = new service_impl_t<info_track>();
    track->record = record;
    return track;
}

// Collects the text of several writes in order, and the kinds they were written with as readable
// words, so that a failed comparison prints "meta" or "other" instead of raw identifiers.
struct text_out : titleformat_text_out {
    std::string text;
    std::set<std::string> kinds;
    void write(const GUID& kind, const char* value, std::size_t length) override {
        if (length == SIZE_MAX) length = std::strlen(value);
        text.append(value, length);
        kinds.insert(kind == titleformat_inputtypes::meta ? "meta" : "other");
    }
};

// The field of that name: its text and whether it is present.
struct field_result {
    std::string text;
    bool present;
};
// Finds the field by name through the provider's own count and name calls, so a value test does
// not depend on the order of the table. An unknown name is reported as a failure and gives an
// empty, absent result.
field_result field(zu::props::DisplayFieldProvider& provider, const char* name, metadb_handle* track) {
    for (uint32_t i = 0; i < provider.get_field_count(); ++i) {
        zcl::stringLite n;
        provider.get_field_name(i, n);
        if (std::strcmp(n.c_str(), name) != 0) continue;
        text_out out;
        const bool present = provider.process_field(i, track, &out);
        // The kind is checked only when text was written, because a field that writes nothing
        // leaves the set empty.
        if (!out.text.empty()) EXPECT_EQ(out.kinds, std::set<std::string>{"meta"}) << name;
        return {out.text, present};
    }
    ADD_FAILURE() << "no field " << name;
    return {"", false};
}

// The settings go through the config's own Load, so the tests depend on its text format too. An
// empty text sets no maximum: a 5000-byte description written with it below is kept whole.
std::unique_ptr<Limits> limits_from(const std::string& text) {
    auto config = std::make_unique<Limits>();
    std::istringstream in(text);
    config->Load(in);
    return config;
}

// None stands for two things here, a track without an accessor and a property that is not stored.
// Tests that must tell them apart call GetAccessor themselves.
std::optional<std::string> stored(const service_ptr_t<info_track>& track, Prop property) {
    Storage storage;
    const auto accessor = storage.GetAccessor(track);
    if (!accessor) return std::nullopt;
    return accessor->Get(property);
}

// The mark " (...)" takes 6 bytes, and the text kept is at least one byte shorter than the room
// left. Limit 10 leaves 4 and keeps "012"; limit 7 leaves 1 and keeps nothing but the mark; limit
// 6 leaves no room, so the value is dropped. A value that fits the limit is not touched.
TEST(ItemStorage, ValuesAreCutAtTheLimitOnCharacterBoundaries) {
    const std::optional<std::string> dropped;
    struct Case {
        std::string value;
        int64_t limit;
        std::optional<std::string> kept;
    } cases[] = {
        {"0123456789", 10, "0123456789"},  // exactly the limit
        {"0123456789A", 10, "012 (...)"},  // one byte more
        {"", 0, ""},                       // nothing longer than the limit
        {"abcdefgh", 7, " (...)"},         // the cut keeps no character
        {"abcdefgh", 6, dropped},          // no room beside the mark
        {"abcdefgh", 1, dropped},
        {"abcdefgh", -3, dropped},         // a name longer than the maximum
        // Three-byte characters: "€" is E2 82 AC. Room 9 keeps at most 8
        // bytes, which ends inside the third character.
        {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 15, "\xE2\x82\xAC\xE2\x82\xAC (...)"},
        {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 16, "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC (...)"},
        // A four-byte character the room would split is left out whole.
        {"a\xF0\x9F\x8E\xB5\xF0\x9F\x8E\xB5x", 9, "a (...)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zu::props::LimitTechValue(c.value, c.limit), c.kept) << c.value << " / " << c.limit;
    // No limit is expressed by an empty optional and not by a special number, which is why the
    // negative limit above drops its value instead of keeping it.
    EXPECT_EQ(zu::props::LimitTechValue(std::string(100000, 'x'), std::nullopt), std::string(100000, 'x'));
}

TEST(ItemStorage, WritesEveryPropertyAsItsTechnicalFieldAndReadsItBack) {
    const auto no_limits = limits_from("");
    // Six properties go in but five fields are expected: a property number without a name has no
    // field name to be written under, and reading it back gives none.
    const PropertySet properties{{Prop::title, "T"},          {Prop::description, std::string(5000, 'd')},
                                 {Prop::view_count, "12"},    {Prop::playlist_pos, "3"},
                                 {Prop::upload_date, "20200101"}, {Prop(99), "no name"}};
    const auto track = track_of(properties, *no_limits);
    const file_info& info = track->record->info();
    std::set<std::string> names;
    for (std::size_t i = 0; i < info.count_info_fields(); ++i)
        names.insert(info.info_field_name_at(i));
    EXPECT_EQ(names, (std::set<std::string>{"tam_deridod-title", "tam_deridod-description", "tam_deridod-view_count",
                                            "tam_deridod-playlist_pos", "tam_deridod-upload_date"}));
    EXPECT_EQ(stored(track, Prop::description), std::string(5000, 'd'));
    EXPECT_EQ(stored(track, Prop::playlist_pos), "3");
    EXPECT_EQ(stored(track, Prop::channel_title), std::nullopt);
    EXPECT_EQ(stored(track, Prop(99)), std::nullopt);

    // A re-read replaces the stored value instead of adding a second one.
    service_ptr_t<info_record> record = new service_impl_t<info_record>();
    // The copy makes the second Write meet a title that is already there, which is the situation
    // of a re-read.
    record->data.copy_from(info);
    Storage(no_limits.get()).Write({{Prop::title, "T2"}}, record->data);
    // An equal count shows both that no second title was added and that the properties not passed
    // to this Write were left in place.
    EXPECT_EQ(record->data.count_info_fields(), info.count_info_fields());
    EXPECT_STREQ(record->data.info_value_at(record->data.find_info_field("tam_deridod-title")), "T2");
}

TEST(ItemStorage, TheLimitCountsTheFieldName) {
    // "tam_deridod-title" is 17 bytes: infoMax 30 leaves 13 for the value.
    const auto limits = limits_from("infoMax = 30\n");
    // The title has exactly 13 letters and fits whole. The 14-letter channel title is over its
    // limit of 5, which is too small even for the mark, so it is dropped and not cut.
    const auto track = track_of({{Prop::title, "abcdefghijklm"}, {Prop::channel_title, "abcdefghijklmn"}}, *limits);
    EXPECT_EQ(stored(track, Prop::title), "abcdefghijklm");
    // "tam_deridod-channel_title" is 25 bytes: limit 5 drops the value.
    EXPECT_EQ(stored(track, Prop::channel_title), std::nullopt);
}

TEST(ItemStorage, AMaximumBelowTheNameLengthDropsTheField) {
    // "tam_deridod-description" is 23 bytes; the remainder -3 is no "no limit".
    const auto limits = limits_from("infoMax = 20\n");
    const auto track = track_of(
        {{Prop::description, "a long description"}, {Prop::view_count, ""}, {Prop::title, "abcd"}}, *limits);
    EXPECT_EQ(stored(track, Prop::description), std::nullopt);
    // "tam_deridod-view_count" is 22 bytes: even an empty value exceeds -2.
    EXPECT_EQ(stored(track, Prop::view_count), std::nullopt);
    // "tam_deridod-title" leaves 3 bytes: four are dropped, three are kept.
    EXPECT_EQ(stored(track, Prop::title), std::nullopt);
    // The counterpart to the four-letter title: a value as long as the remaining 3 bytes is
    // stored, so a low maximum does not drop a field that still fits.
    EXPECT_EQ(stored(track_of({{Prop::title, "abc"}}, *limits), Prop::title), "abc");
}

// A track that has no record and an empty handle both give a null accessor, which callers must
// test before they read from it.
TEST(ItemStorage, ATrackWithoutInfoHasNoAccessor) {
    Storage storage;
    service_ptr_t<info_track> track = new service_impl_t<info_track>();
    EXPECT_EQ(storage.GetAccessor(track), nullptr);
    EXPECT_EQ(storage.GetAccessor(metadb_handle_ptr()), nullptr);
}

// An accessor is a snapshot: it holds on to its record, so replacing the track's record neither
// invalidates it nor changes what it reads. Code that wants the new values must ask the storage
// for a new accessor.
TEST(ItemStorage, AnAccessorKeepsTheRecordItWasMadeWith) {
    const auto limits = limits_from("");
    const auto track = track_of({{Prop::title, "first"}}, *limits);
    Storage storage;
    const auto accessor = storage.GetAccessor(track);
    ASSERT_NE(accessor, nullptr);
    // The track gets a new record; the accessor still reads the old one.
    track->record = track_of({{Prop::title, "second"}}, *limits)->record;
    EXPECT_EQ(accessor->Get(Prop::title), "first");
    EXPECT_EQ(storage.GetAccessor(track)->Get(Prop::title), "second");
}

// The rating is five times the share of likes, the ratio is likes per dislike, and each has its
// own condition for being present. 10 to 10 gives 50 / 20 = 2.50 but no ratio, as 10 dislikes are
// not more than 10. 1 to 11 passes and gives 0.09. 2000 to 1 is held at 999, while its rating of
// 4.9975 rounds to "5.00".
TEST(ItemFields, RatingAndLikeRatio) {
    const auto limits = limits_from("");
    Storage storage(limits.get());
    // A lookup is passed in although no URL is read here, which keeps the provider independent of
    // the one set for the whole process.
    Provider provider(&storage, [](const metadb_handle_ptr&) { return std::nullopt; });
    const std::optional<std::string> none;
    struct Case {
        std::optional<std::string> likes, dislikes;
        std::optional<std::string> rating, ratio;
    } cases[] = {
        {"10", "10", "2.50", none},
        {"150", "1", "4.97", "150"},
        {"5", "20", "1.00", "0.25"},
        {"100", "12", "4.46", "8.33"},
        {"150", "12", "4.63", "12.5"},
        {"2000", "1", "5.00", "999"},
        {"3", "0", "5.00", none},
        {"1", "11", "0.42", "0.09"},
        {"101", "1", "4.95", "101"},
        {"100", "1", "4.95", none},  // likes must exceed 100 when dislikes are 10 or fewer
        {"0", "20", none, none},
        {"-5", "20", none, none},
        {"x", "20", none, none},     // no leading number reads as 0
        {"12 likes", "3", "4.00", none},
        {"99999999999", "1", "5.00", "999"},  // beyond 32 bits: the largest count
        {"5", none, none, none},
        {none, "5", none, none},
    };
    for (const auto& c : cases) {
        PropertySet properties;
        // An empty case value leaves the property out of the record, which differs from storing an
        // empty text: the latter would be read as a count of 0.
        if (c.likes) properties[Prop::like_count] = *c.likes;
        if (c.dislikes) properties[Prop::dislike_count] = *c.dislikes;
        const auto track = track_of(properties, *limits);
        const std::string label = c.likes.value_or("-") + "/" + c.dislikes.value_or("-");
        const auto rating = field(provider, "zu_rating", track.get_ptr());
        const auto ratio = field(provider, "zu_like_ratio", track.get_ptr());
        // Presence and text are checked separately because an absent field still writes: the
        // caller gets false together with "?".
        EXPECT_EQ(rating.present, c.rating.has_value()) << label;
        EXPECT_EQ(rating.text, c.rating.value_or("?")) << label;
        EXPECT_EQ(ratio.present, c.ratio.has_value()) << label;
        EXPECT_EQ(ratio.text, c.ratio.value_or("?")) << label;
    }
}

TEST(ItemFields, StoredPropertiesAndTheItemUrl) {
    const auto limits = limits_from("");
    Storage storage(limits.get());
    Provider provider(&storage, [](const metadb_handle_ptr& track) -> std::optional<std::string> {
        const std::string path = track->get_location().get_path();
        if (path.rfind("zu+", 0) != 0) return std::nullopt;
        return path.substr(3);
    });
    const auto item = track_of({{Prop::title, "T"}, {Prop::channel_url, "https://h.test/c"}, {Prop::item_count, "7"}},
                               *limits);
    EXPECT_EQ(field(provider, "zu_url", item.get_ptr()).text, "https://h.test/watch?v=1");
    EXPECT_TRUE(field(provider, "zu_url", item.get_ptr()).present);
    EXPECT_EQ(field(provider, "zu_title", item.get_ptr()).text, "T");
    EXPECT_EQ(field(provider, "zu_channel_url", item.get_ptr()).text, "https://h.test/c");
    EXPECT_EQ(field(provider, "zu_item_count", item.get_ptr()).text, "7");
    const auto missing = field(provider, "zu_description", item.get_ptr());
    EXPECT_EQ(missing.text, "?");
    EXPECT_FALSE(missing.present);

    // A track that is no item: no URL at all, and "?" for a property it lacks.
    const auto other = track_of({{Prop::view_count, "3"}}, *limits);
    // Only the URL field asks whether the track is an item. The stored fields look just at the
    // record, so this track still gets "?" for a title it lacks, while its URL field writes
    // nothing.
    other->location = playable_location("/music/x.flac", 0);
    const auto url = field(provider, "zu_url", other.get_ptr());
    EXPECT_EQ(url.text, "");
    EXPECT_FALSE(url.present);
    EXPECT_EQ(field(provider, "zu_title", other.get_ptr()).text, "?");

    // Without info the fields write nothing; without a track, nothing either.
    service_ptr_t<info_track> bare = new service_impl_t<info_track>();
    // The missing record is what silences the field: with no accessor the provider returns before
    // it reaches the "?".
    const auto title = field(provider, "zu_title", bare.get_ptr());
    EXPECT_EQ(title.text, "");
    EXPECT_FALSE(title.present);
    text_out out;
    EXPECT_FALSE(provider.process_field(1, nullptr, &out));
    // 15 is one past the last index. Reading a value there is quietly refused, unlike asking for
    // the name, which the death test below covers.
    EXPECT_FALSE(provider.process_field(15, item.get_ptr(), &out));
    EXPECT_EQ(out.text, "");
}

// Pins the order of the table as well as its content, since index, name, label and copy command of
// a field belong together by position.
TEST(ItemFields, TheTableOfFieldsLabelsAndCommands) {
    Provider provider;
    ASSERT_EQ(provider.get_field_count(), 15u);
    const char* names[] = {"zu_url",           "zu_title",          "zu_description",  "zu_channel_title",
                           "zu_upload_date",   "zu_view_count",     "zu_like_count",   "zu_dislike_count",
                           "zu_rating",        "zu_like_ratio",     "zu_channel_url",  "zu_thumbnail_url",
                           "zu_item_count",    "zu_playlist_title", "zu_playlist_url"};
    const char* labels[] = {"URL",         "Title",       "Description",   "Channel Title", "Upload Date",
                            "View Count",  "Like Count",  "Dislike Count", "Rating",        "Rating Ratio",
                            "Channel URL", "Thumbnail URL", "Item Count",  "Playlist Title", "Playlist URL"};
    for (uint32_t i = 0; i < 15; ++i) {
        zcl::stringLite name;
        provider.get_field_name(i, name);
        EXPECT_STREQ(name.c_str(), names[i]);
        // The expected labels are the table's own texts, so this check holds only while no
        // translation replaces them.
        EXPECT_EQ(zu::props::DisplayFieldProvider::FieldLabel(i), labels[i]);
    }
    const GUID like_ratio = {0xEDFBE63D, 0xFD3C, 0x4EC8, {0xB3, 0x24, 0x64, 0x2B, 0xE8, 0xBA, 0x77, 0x35}};
    // The expected identifier is written out for one row, the like ratio, so a shift between rows
    // and commands would show here.
    EXPECT_TRUE(zu::props::ItemFieldAt(9).copyCommand == like_ratio);
    std::set<std::string> distinct;
    for (uint32_t i = 0; i < 15; ++i) {
        const GUID& g = zu::props::ItemFieldAt(i).copyCommand;
        // The raw bytes of the identifier serve as a set key, as GUID has no ordering of its own;
        // 15 distinct keys mean that no two fields share a copy command.
        distinct.insert(std::string(reinterpret_cast<const char*>(&g), sizeof g));
    }
    EXPECT_EQ(distinct.size(), 15u);
}

// A field's text through the registered providers; none when it is absent.
std::optional<std::string> RegisteredField(metadb_handle* track, const char* field) {
    // Goes through the service list as a client would, instead of through a provider built by the
    // test. The first provider that has the field decides the answer.
    service_enum_t<metadb_display_field_provider> providers;
    for (service_ptr_t<metadb_display_field_provider> p; providers.next(p);) {
        for (uint32_t i = 0; i < p->get_field_count(); ++i) {
            zcl::stringLite name;
            p->get_field_name(i, name);
            if (name != field) continue;
            text_out out;
            // The "?" written for an absent stored property is discarded here, so callers see none
            // and cannot take the mark for a value.
            if (!p->process_field(i, track, &out)) return std::nullopt;
            return out.text;
        }
    }
    ADD_FAILURE() << "no field " << field;
    return std::nullopt;
}

// Before any lookup is set, the provider finds the item from the track's
// path; a local file is no item.
TEST(ItemFields, TheUrlFieldNamesTheItemOfATrackByItsPath) {
    video_test::core();
    // The track gets a location but no record, so the path alone has to identify the item.
    auto url_of = [](const char* path) {
        service_ptr_t<info_track> track = new service_impl_t<info_track>();
        track->location = playable_location{path, 0};
        return RegisteredField(track.get_ptr(), "zu_url");
    };
    EXPECT_EQ(url_of("zu+https://h.test/watch?v=1"), "https://h.test/watch?v=1");
    EXPECT_EQ(url_of("/music/a.flac"), std::nullopt);
}

TEST(ItemFields, TheRegisteredServicesWorkTogether) {
    video_test::core();
    service_ptr_t<info_record> record = new service_impl_t<info_record>();
    // Written through the registered storage, so the record follows the registered settings and
    // not limits made up by this test.
    std_api_get<zu::props::Storage>()->Write({{Prop::like_count, "5"}, {Prop::dislike_count, "20"}}, record->data);
    service_ptr_t<info_track> track = new service_impl_t<info_track>();
    track->record = record;
    zu::props::SetItemUrlLookup([](const metadb_handle_ptr& t) -> std::optional<std::string> {
        // The default path of the test track starts with "zu+", and skipping those 3 characters
        // leaves the URL.
        return std::string(t->get_location().get_path() + 3);
    });
    // Both values are read while the test's lookup is set, and an absent field becomes an empty
    // text that the checks at the end report.
    const std::string ratio = RegisteredField(track.get_ptr(), "zu_like_ratio").value_or("");
    const std::string url = RegisteredField(track.get_ptr(), "zu_url").value_or("");
    // The lookup is shared by the whole process. It has to be put back, or later tests, such as
    // the one that finds the item by its path, would run with this one.
    zu::props::SetItemUrlLookup(zu::props::ItemUrlOfTrack);
    EXPECT_EQ(ratio, "0.25");
    EXPECT_EQ(url, "https://h.test/watch?v=1");
}

// Trimming applies to the finished text and not to the field values: inside brackets the spaces of
// the title survive, while without them they are at the ends and go.
TEST(ItemFields, FormattingATrackTrimsTheResult) {
    video_test::core();
    service_ptr_t<info_track> track = new service_impl_t<info_track>();
    track->title = " \t Song \n";
    std::string out = "unchanged";
    EXPECT_TRUE(zu::props::TitleformatTrack(track, "[%title%]", out));
    EXPECT_EQ(out, "[ \t Song \n]");
    EXPECT_TRUE(zu::props::TitleformatTrack(track, "%title%", out));
    EXPECT_EQ(out, "Song");
    track->title = "  ";
    out = "unchanged";
    // A result that is empty after trimming counts as failure, yet the output has been overwritten
    // with the empty text. Without a track the call fails earlier and leaves the output as it was.
    EXPECT_FALSE(zu::props::TitleformatTrack(track, " %title% ", out));
    EXPECT_EQ(out, "");
    out = "unchanged";
    EXPECT_FALSE(zu::props::TitleformatTrack(metadb_handle_ptr(), "%title%", out));
    EXPECT_EQ(out, "unchanged");
}

TEST(ItemFields, SubstitutionTakesFieldsFromTheMapOnly) {
    video_test::core();
    const std::map<std::string, std::string> fields{{"zu_channel", "C & D"}, {"title", "T"}};
    // The value is inserted as it stands: the "&" is not escaped, and the text between the fields
    // is kept.
    EXPECT_EQ(zu::props::TitleformatSubstitute("%zu_channel%/%title%", fields), "C & D/T");
    // Keys are exact: another letter case is no field.
    EXPECT_EQ(zu::props::TitleformatSubstitute("%Title%-%artist%", fields), "?-?");
    // An empty script gives an empty text and no "?", since that mark stands for an unknown field.
    EXPECT_EQ(zu::props::TitleformatSubstitute("", fields), "");
}

// The check ends the process, so each call runs as a death test and is matched by a part of its
// message. 15 is the smallest index that must fail.
TEST(ItemFieldsDeathTest, AnIndexPastTheTableIsFatal) {
    zcl::stringLite name;
    EXPECT_DEATH(zu::props::DisplayFieldProvider::FieldName(15, name), "index out of range");
    EXPECT_DEATH(zu::props::DisplayFieldProvider::FieldLabel(15), "index out of range");
}

} // namespace
