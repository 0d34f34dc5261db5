// The site search: kinds, the "Provider" column, item URLs and their page
// size, the "ssc" text and the result limit.
#include <gtest/gtest.h>

#include <random>

#include "plugins/video/core/settings.h"
#include "plugins/video/feeds/messages/site_search.h"
#include "plugins/video/search/limit_config.h"
#include "plugins/video/search/site_search.h"
#include "plugins/video/search/tests/scripted_dialogs.h"

namespace {

using search_test::ScriptedDialogs;

// Checks SiteSearch, which wraps a stored message and turns it into a menu, a description and an
// item URL, and applies menu commands to it. Options that differ from the defaults travel in the
// URL's "ssc" text, from which SourcePageSize reads the page size back. Ids count from F: F + 0 to
// F + 6 choose a kind, F + 7 is Reset and the current kind's own options begin at F + 8. A command
// must therefore be sent while the kind it is meant for is current.
constexpr uint32_t F = 100;

// The message is taken by a plain reference because constructing a SiteSearch can change it, for
// example by creating the settings of the current kind. The scheme is set here, after MakeItems
// has filled in the rest.
std::string ItemUrl(pb::SiteSearch& message, const std::string& query) {
    ss::SiteSearch search(message);
    util::QueryParams params;
    params.SetString("query", query);
    util::Url url;
    search.MakeItems(url, params);
    url.SetScheme("zu+search");
    return url.ToString();
}

std::string Describe(pb::SiteSearch& message, bool plain) {
    ss::SiteSearch search(message);
    std::string text;
    search.Describe(text, plain);
    return text;
}

TEST(SiteSearchUrl, MixedLimitGoesIntoSscAndReadsBack) {
    pb::SiteSearch message;
    message.set_kind(pb::SITE_SEARCH_MIXED);
    // The limit is the only option set, so it alone makes up the "ssc" text, and the same 49 must
    // come back from the URL.
    message.mutable_mixed()->set_limit(49);
    const std::string url = ItemUrl(message, "x");
    EXPECT_EQ(url, "zu+search://deridod.api?query=x&ssc=UDE.");
    EXPECT_EQ(ss::SourcePageSize(url), 49);
}

TEST(SiteSearchUrl, DefaultOptionsCarryNoSscAndTheKindsPageSize) {
    for (int kind = 0; kind < ss::kKindCount; ++kind) {
        // Adds the kind's number to any failure message inside the loop.
        SCOPED_TRACE(kind);
        pb::SiteSearch message;
        message.set_kind(static_cast<pb::SiteSearchKind>(kind));
        const std::string url = ItemUrl(message, "x");
        EXPECT_EQ(url.find("ssc="), std::string::npos) << url;
        // Kind 0, the web search, has pages of 20. The others start with 50, including the one
        // whose limit may go up to 1000.
        EXPECT_EQ(ss::SourcePageSize(url), kind == 0 ? 20 : 50);
    }
}

TEST(SiteSearchUrl, PageSizeOfHosts) {
    // Zero means that no size could be told: an unknown host, one in different case, or options
    // that cannot be read. The web host still gives 20 with garbage in "ssc", since its page size
    // does not come from there.
    struct Case {
        const char* url;
        int size;
    } cases[] = {
        {"zu+search://deridod.video?query=x", 50},
        {"zu+search://deridod.api.video?query=x&ssc=mAEH", 7}, // field 19 = 7
        {"zu+search://Deridod.video?query=x", 0},
        {"zu+search://elsewhere.test?query=x", 0},
        {"zu+search://deridod.api?query=x&ssc=%25%25%25", 0}, // does not decode
        {"zu+search://deridod.api?query=x&ssc=_w..", 0},      // decodes to bytes that do not parse
        {"zu+search://deridod.web?query=x&ssc=garbage", 20},
        {"zu+search://youtube-dl?query=x&ssc=IOgH", 1000}, // field 4 = 1000
    };
    for (const auto& c : cases)
        EXPECT_EQ(ss::SourcePageSize(c.url), c.size) << c.url;
    EXPECT_EQ(ss::KindOfName("deridod.video"), 1);
}

TEST(SiteSearchOptions, EncodingOfBytes) {
    // The two bytes split into the six-bit groups 62, 63 and 60. The first two are where the URL
    // form of base64 has "-" and "_" in place of "+" and "/", and "." fills up the last place
    // instead of "=".
    EXPECT_EQ(ss::EncodeOptions(std::string("\xFB\xFF", 2)), "-_8.");
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // Lengths 0 to 40 cover the empty text and all three remainders of a division by 3, that is,
    // with and without filler.
    for (size_t length = 0; length <= 40; ++length) {
        std::string bytes(length, '\0');
        for (auto& b : bytes)
            b = static_cast<char>(random());
        const auto decoded = ss::DecodeOptions(ss::EncodeOptions(bytes));
        ASSERT_TRUE(decoded) << length;
        EXPECT_EQ(*decoded, bytes) << length;
    }
    // "a" uses a valid sign but carries only six bits, less than one byte. The other texts contain
    // signs outside the alphabet.
    for (const char* bad : {"%%%", "a", "ab=c", "a b"})
        EXPECT_FALSE(ss::DecodeOptions(bad)) << bad;
}

TEST(SiteSearchKind, StoredUnknownKindStaysUnknownButOneSetByCodeBecomesMixed) {
    // Field 1 = 9, as a newer version could have stored it.
    pb::SiteSearch stored;
    ASSERT_TRUE(stored.ParseFromString(std::string("\x08\x09", 2)));
    // The parser puts an enum number it does not know among the unknown fields, so kind() reads as
    // if it had not been set and gives the default.
    EXPECT_EQ(stored.kind(), pb::SITE_SEARCH_WEB);
    {
        // Constructing a SiteSearch must not write the kind back, or the unknown number looked for
        // below would be overruled.
        ss::SiteSearch search(stored);
        EXPECT_EQ(search.kind(), 0);
    }
    EXPECT_NE(stored.SerializeAsString().find(std::string("\x08\x09", 2)), std::string::npos)
        << "the unknown value is kept for a newer version";

    pb::SiteSearch by_code;
    by_code.set_kind(static_cast<pb::SiteSearchKind>(9));
    ss::SiteSearch search(by_code);
    // A number set in code does not pass the parser's check, so the constructor sees it. It
    // switches to kind 5, the mixed search, and creates its settings.
    EXPECT_EQ(search.kind(), 5);
    EXPECT_TRUE(by_code.has_mixed());
}

TEST(SiteSearchMenu, ProviderColumnAndReset) {
    pb::SiteSearch message;
    message.set_kind(pb::SITE_SEARCH_MIXED);
    ss::SiteSearch search(message);
    ss::OptionMenu menu;
    const uint32_t next = search.BuildMenu(menu, F, false);
    // BuildMenu returns the first id after its own: 8 for this column and 27 for the mixed
    // options, so 100 + 8 + 27 = 135.
    EXPECT_EQ(next, F + 8 + 27);
    ASSERT_GE(menu.columns().size(), 2u);
    const auto& provider = menu.columns()[0];
    EXPECT_EQ(provider.title(), "Provider");
    // An id is F plus the kind's number wherever the item stands, so kind 5 is third in the column
    // and still F + 5. The 0 belongs to the separator, which is no command.
    const std::vector<uint32_t> ids{F + 0, F + 6, F + 5, F + 1, F + 2, F + 3, F + 4, 0, F + 7};
    ASSERT_EQ(provider.items().size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(provider.items()[i].id, ids[i]) << i;
    EXPECT_EQ(provider.items()[2].flags, ss::kItemRadioMarked);
    EXPECT_EQ(provider.items()[2].text, "deridod.api");
    EXPECT_TRUE(provider.items()[7].separator());
    EXPECT_EQ(provider.items()[8].text, "Reset");
    EXPECT_EQ(menu.columns()[1].title(), "Limit");
    EXPECT_TRUE(menu.columns()[1].stacked());
}

TEST(SiteSearchMenu, WebKindHasNoLimitToStack) {
    // No kind is set, so the web search is current.
    pb::SiteSearch message;
    ss::SiteSearch search(message);
    ss::OptionMenu menu;
    search.BuildMenu(menu, F, false);
    EXPECT_EQ(menu.Find("Limit"), nullptr);
    EXPECT_EQ(menu.columns()[0].items().size(), 9u);
    // Compares two truths, so it checks both that "Playlist URL" is stacked and that no other
    // column is.
    for (const auto& column : menu.columns())
        EXPECT_EQ(column.title() == "Playlist URL", column.stacked());
}

TEST(SiteSearchMenu, KindCommandsSwitchAndResetClears) {
    pb::SiteSearch message;
    ss::SiteSearch search(message);
    // Kind 3 is the channel search. Switching to it also creates its settings.
    EXPECT_TRUE(search.Command(nullptr, F + 3, F, false));
    EXPECT_EQ(message.kind(), pb::SITE_SEARCH_CHANNEL);
    EXPECT_TRUE(message.has_channel());
    message.mutable_channel()->set_limit(7);
    // Reset removes the settings as a whole. Reading them afterwards gives the defaults, so the
    // limit is 50 again and not 7.
    EXPECT_TRUE(search.Command(nullptr, F + 7, F, false));
    EXPECT_FALSE(message.has_channel());
    EXPECT_EQ(message.channel().limit(), 50);
}

TEST(SiteSearchMenu, ResetOfANeverCreatedKindLeavesItAbsent) {
    pb::SiteSearch message;
    message.set_kind(pb::SITE_SEARCH_RELATED);
    ss::SiteSearch search(message);
    // Construction made the current kind's settings; drop them as a stored
    // message without them would be.
    message.clear_related();
    // Reset counts as handled even with nothing to clear, and it must neither create the settings
    // nor touch those of another kind.
    EXPECT_TRUE(search.Command(nullptr, F + 7, F, false));
    EXPECT_FALSE(message.has_related());
    EXPECT_FALSE(message.has_mixed());
}

TEST(SiteSearchMenu, EditAfterResetIsKept) {
    pb::SiteSearch message;
    message.set_kind(pb::SITE_SEARCH_MIXED);
    ss::SiteSearch search(message);
    EXPECT_TRUE(search.Command(nullptr, F + 8 + 9, F, false)); // Mixed: order date
    EXPECT_TRUE(search.Command(nullptr, F + 7, F, false));
    EXPECT_TRUE(search.Command(nullptr, F + 8 + 22, F, false)); // order date again
    // Reset removes the settings object, and an edit could then land in one that is no longer part
    // of the message. Going through the serialized bytes shows what would really be stored.
    pb::SiteSearch stored;
    ASSERT_TRUE(stored.ParseFromString(message.SerializeAsString()));
    EXPECT_EQ(stored.mixed().order(), ssc_deridod::ORDER_DATE)
        << "an edit after Reset reaches the stored message";
}

TEST(SiteSearchUrl, WebAutoWithProgramPreferredAddsTf) {
    // The setting belongs to the whole program. It is put back right after the URL is made and
    // before the first check, so a failing ASSERT cannot leave it changed for other tests.
    const bool saved = settings::ytdl_prefer.get();
    settings::ytdl_prefer.set(true);
    pb::SiteSearch message;
    message.mutable_web()->set_playlist_url(ssc_deridod::PLAYLIST_URL_AUTO);
    message.mutable_web()->set_order(ssc_deridod::WEB_ORDER_DATE);
    const std::string url = ItemUrl(message, "x");
    settings::ytdl_prefer.set(saved);
    const auto params = util::QueryParams::Parse(url.substr(url.find('?') + 1));
    // The automatic playlist choice is settled when the URL is made: with the program preferred it
    // becomes "tf=ytdl".
    EXPECT_EQ(params.Get("tf"), "ytdl");
    const auto bytes = ss::DecodeOptions(params.Get("ssc"));
    ASSERT_TRUE(bytes);
    ssc_deridod::Web web;
    ASSERT_TRUE(web.ParseFromString(*bytes));
    // The choice travels in "tf", so "ssc" carries only the order.
    EXPECT_FALSE(web.has_playlist_url());
    EXPECT_EQ(web.order(), ssc_deridod::WEB_ORDER_DATE);
}

TEST(SiteSearchDescribe, LinksAndJoins) {
    pb::SiteSearch message;
    message.set_kind(pb::SITE_SEARCH_MIXED);
    message.mutable_mixed()->set_limit(49);
    message.mutable_mixed()->set_hd(true);
    // The name is followed by a colon and then by the options in the order of their groups, not in
    // the order they were set here.
    EXPECT_EQ(Describe(message, true), "deridod.api: HD, Order by relevance, Limit 49");
    EXPECT_EQ(Describe(message, false),
              "<a>deridod.api</a>: <a>HD</a>, Order by <a>relevance</a>, Limit <a>49</a>");
}

TEST(SiteSearchDescribe, ChannelKindWithEmptyOptionsHasNoColon) {
    pb::SiteSearch message;
    message.set_kind(pb::SITE_SEARCH_CHANNEL);
    // Without any option text the name stands alone, without a colon or a blank after it.
    EXPECT_EQ(Describe(message, true), "deridod.api.channel");
}

TEST(LimitText, StoredNumberOfTypedText) {
    // Numbers are brought into the range 1 to max, so "0" becomes 1 and "51" becomes 50. What is
    // not purely digits gives max: "-3" does not become 1 and "7x" is not read as 7. A number too
    // long for any integer also ends at max.
    struct Case {
        const char* typed;
        int max;
        int stored;
    } cases[] = {{"0", 50, 1},         {"51", 50, 50},
                 {"abc", 50, 50},      {"-3", 50, 50},
                 {"", 50, 50},         {"49", 50, 49},
                 {"1001", 1000, 1000}, {"1000", 1000, 1000},
                 {"7x", 50, 50},       {"99999999999999999999999", 50, 50}};
    for (const auto& c : cases)
        EXPECT_EQ(ss::LimitFromText(c.typed, c.max), c.stored) << c.typed;
}

TEST(LimitCommand, OpensTheDialogWithTheKindsRangeAndStoresItsAnswer) {
    ScriptedDialogs dialogs;
    pb::SiteSearch message;
    message.set_kind(pb::SITE_SEARCH_YTDL);
    ss::SiteSearch search(message);
    dialogs.limit_answer = 700;
    // The limit is this kind's fifth option id, 100 + 8 + 4 = 112. The dialog must be offered 1000
    // as the maximum, not the 50 of the other kinds.
    EXPECT_TRUE(search.Command(nullptr, F + 8 + 4, F, false));
    EXPECT_EQ(dialogs.last_max, 1000);
    EXPECT_EQ(message.ytdl().limit(), 700);
    dialogs.limit_answer.reset(); // Cancel
    // A cancelled dialog still counts as a handled command, but it leaves the 700 in place.
    EXPECT_TRUE(search.Command(nullptr, F + 8 + 4, F, false));
    EXPECT_EQ(message.ytdl().limit(), 700);
    EXPECT_EQ(dialogs.limit_calls, 2);
}

TEST(SiteSearchBadInput, RandomSscTextsEndInDefaultsOrZero) {
    std::mt19937 random(191);
    // Mostly the signs of the encoding, so that many texts decode and reach the message parser.
    // "%" is not one of them and makes others fail earlier.
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.%";
    const char* hosts[] = {"deridod.api",         "deridod.api.video",   "deridod.api.playlist",
                           "deridod.api.channel", "deridod.api.related", "youtube-dl",
                           "deridod.web"};
    for (int i = 0; i < 10000; ++i) {
        std::string ssc(random() % 60, 'A');
        for (auto& c : ssc)
            c = alphabet[random() % alphabet.size()];
        const std::string url = std::string("zu+search://") + hosts[i % 7] + "?query=x&ssc=" + ssc;
        const int size = ss::SourcePageSize(url);
        // Any size will do, zero included. What matters is that unreadable options do not throw or
        // give a negative number.
        EXPECT_TRUE(size >= 0) << url;
        util::QueryParams params;
        // Passes the text on directly and not through the URL, so a "%" reaches the decoder as it
        // is.
        params.SetString("ssc", ssc);
        pb::SiteSearch message;
        message.set_kind(static_cast<pb::SiteSearchKind>(i % 7));
        *message.mutable_mixed() = messages::ReadSsc<ssc_deridod::Mixed>(params);
        *message.mutable_video() = messages::ReadSsc<ssc_deridod::Video>(params);
        *message.mutable_web() = messages::ReadSsc<ssc_deridod::Web>(params);
        ss::SiteSearch search(message);
        ss::OptionMenu menu;
        // The layout alternates by 2 and the kind by 7, which have no common factor, so each kind
        // is built in both layouts.
        search.BuildMenu(menu, F, i % 2 == 0);
        std::string text;
        search.Describe(text, true);
    }
}

TEST(SiteSearchBadInput, OptionMessagesOfRandomBytes) {
    std::mt19937 random(1910);
    for (int i = 0; i < 2000; ++i) {
        std::string bytes(random() % 80, '\0');
        for (auto& b : bytes)
            b = static_cast<char>(random());
        pb::SiteSearch message;
        // A failed parse can leave part of the fields filled, so the message is emptied and the
        // round goes on with defaults.
        if (!message.ParseFromString(bytes)) message.Clear();
        ss::SiteSearch search(message);
        ss::OptionMenu menu;
        const uint32_t next = search.BuildMenu(menu, F, i % 2 == 0);
        std::string text;
        search.Describe(text, false);
        util::QueryParams params;
        util::Url url;
        search.MakeItems(url, params);
        // The provider column alone uses ids, so the next free one has to lie above F whatever the
        // message held.
        EXPECT_GT(next, F);
    }
}

} // namespace
