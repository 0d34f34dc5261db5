/*
 * Checks how classic message-box styles and result codes are translated to and from the bit values
 * of popup_message_v3, and which service receives a simple notice. For the boxes, a recording
 * service notes each query; a blocking call gets a preset answer, while an asynchronous one leaves
 * its reply object for the test to complete. For the notices, two small services write what they
 * receive as one line of text, so a test can see which of them was used.
 */
#include "sdk/testing/test_core_api.h"
#include "sdk/ui/popup_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The message-box service: keeps the queries it is shown and answers with a
// button the test chooses.
class recording_boxes : public popup_message_v3 {
public:
    struct shown {
        std::string title, message;
        uint32_t buttons, defaultButton, icon;
        bool has_reply;
        platform::window_handle parent;
    };
    std::vector<shown> queries;
    uint32_t answer = 0;
    // Replaced by every asynchronous query, and invalid when that query carried no reply.
    service_ptr_t<completion_notify> last_reply;

    void show_query_async(const query& q) override {
        record(q);
        last_reply = q.reply;
    }
    uint32_t show_query(const query& q) override {
        record(q);
        return answer;
    }

private:
    // Copies the texts, so a record stays readable after the caller's query is gone. Null pointers
    // become empty strings because std::string can't be built from null.
    void record(const query& q) {
        queries.push_back({q.title ? q.title : "", q.message ? q.message : "", q.buttons, q.defaultButton,
                           q.icon, q.reply.is_valid(), q.parent});
    }
};

// The last field of each line is the icon number; in owned_popups below it is the parent window's
// value.
struct popups : popup_message_service {
    std::vector<std::string> shown;
    void show(const char* message, std::ptrdiff_t, const char* title, std::ptrdiff_t,
              unsigned icon) override {
        shown.push_back(std::string(title) + "|" + message + "|" + std::to_string(icon));
    }
};

struct owned_popups : popup_message_v2 {
    std::vector<std::string> shown;
    void show(platform::window_handle parent, const char* message, std::ptrdiff_t message_length,
              const char* title, std::ptrdiff_t title_length) override {
        // A length of -1 marks zero-terminated text, which the recording line relies on when it
        // builds strings from the bare pointers.
        EXPECT_EQ(message_length, -1);
        EXPECT_EQ(title_length, -1);
        shown.push_back(std::string(title) + "|" + message + "|" + std::to_string(parent.value));
    }
};

class MessageBoxes : public ::testing::Test {
protected:
    tam_testing::test_core_api core;
    // The scope refers to core, so core must be declared first: it is then built before the scope
    // and destroyed after it.
    tam_testing::core_api_scope scope{core};
    service_ptr_t<recording_boxes> boxes = new service_impl_t<recording_boxes>;
    void SetUp() override { core.add(boxes); }
};

TEST_F(MessageBoxes, StyleFlagsBecomeButtonsDefaultAndIcon) {
    // The lowest hex digit picks the buttons, the next the icon and the third the default button.
    // 0x124 gives Yes and No (4 + 8 = 12), the second button No (8) and icon 2. Set 2 shows that
    // button order is not bit order: its first button is Abort (32), then Retry (16), then Ignore
    // (64). A position past the last button falls back to the first in 0x201 but stays on Ignore
    // in 0x302. Unknown button sets become a lone OK, and unknown icons become 0.
    struct {
        unsigned style;
        uint32_t buttons, defaultButton, icon;
    } cases[] = {
        {0x000, 1, 1, 0},    {0x001, 3, 1, 0},    {0x101, 3, 2, 0},    {0x201, 3, 1, 0},  {0x002, 112, 32, 0},
        {0x102, 112, 16, 0}, {0x202, 112, 64, 0}, {0x302, 112, 64, 0}, {0x003, 14, 4, 0}, {0x103, 14, 8, 0},
        {0x203, 14, 2, 0},   {0x004, 12, 4, 0},   {0x124, 12, 8, 2},   {0x204, 12, 4, 0}, {0x005, 18, 16, 0},
        {0x105, 18, 2, 0},   {0x205, 18, 16, 0},  {0x006, 1, 1, 0},    {0x10F, 1, 1, 0},  {0x010, 1, 1, 4},
        {0x030, 1, 1, 3},    {0x040, 1, 1, 1},    {0x050, 1, 1, 0},    {0x0F0, 1, 1, 0},
    };
    for (const auto& c : cases) {
        // Each row must see only its own query, or the size check and element 0 would refer to
        // earlier rows.
        boxes->queries.clear();
        popup_message_v3::messageBox(platform::window_handle{7}, "text", "title", c.style);
        ASSERT_EQ(boxes->queries.size(), 1u);
        const auto& q = boxes->queries[0];
        EXPECT_EQ(q.buttons, c.buttons) << std::hex << c.style;
        EXPECT_EQ(q.defaultButton, c.defaultButton) << std::hex << c.style;
        EXPECT_EQ(q.icon, c.icon) << std::hex << c.style;
        EXPECT_EQ(q.title, "title");
        EXPECT_EQ(q.message, "text");
        EXPECT_EQ(q.parent.value, 7u);
        EXPECT_FALSE(q.has_reply);
    }
}

TEST_F(MessageBoxes, TheAnswerComesBackAsTheClassicResultCode) {
    // Single bits map to the classic codes, so 4 (Yes) becomes 6. With several bits set one code
    // still has to win: 8 | 16 gives 7, because No comes before Retry. Zero, or a value holding
    // just the do-not-ask-again flag, names no button and gives -1.
    struct {
        uint32_t answer;
        int code;
    } cases[] = {
        {1, 1},
        {2, 2},
        {4, 6},
        {8, 7},
        {16, 4},
        {32, 3},
        {64, 5},
        {0, -1},
        // The first bit in the order OK, Cancel, Yes, No, Retry, Abort, Ignore.
        {2 | 64, 2},
        {8 | 16, 7},
        {4 | 8, 6},
        {32 | 64, 3},
        {popup_message_v3::flagDoNotAskAgain, -1},
    };
    for (const auto& c : cases) {
        // Style 3 offers Yes, No and Cancel, yet the rows also answer with Retry, Abort and
        // Ignore: the translation depends on the answer alone, not on the buttons offered.
        boxes->answer = c.answer;
        EXPECT_EQ(popup_message_v3::messageBox({}, "m", "t", 3), c.code) << c.answer;
    }
}

TEST_F(MessageBoxes, AsyncReplyReceivesTheTranslatedAnswer) {
    std::vector<int> answers;
    // 0x24 combines the Yes and No set (4) with the question icon (0x20).
    popup_message_v3::messageBoxAsync({}, "Stop?", "Question", 0x24,
                                      [&](int code) { answers.push_back(code); });
    ASSERT_EQ(boxes->queries.size(), 1u);
    EXPECT_EQ(boxes->queries[0].buttons, 12u);
    EXPECT_EQ(boxes->queries[0].icon, 2u);
    ASSERT_TRUE(boxes->last_reply.is_valid());
    // The box service normally does this when the user answers. The second completion, with 0,
    // checks the no-button case through the same reply object.
    boxes->last_reply->on_completion(popup_message_v3::buttonNo);
    boxes->last_reply->on_completion(0);
    EXPECT_EQ(answers, (std::vector<int>{7, -1}));
}

TEST_F(MessageBoxes, AsyncWithoutReplyShowsTheBoxAndReportsNothing) {
    // An empty function must not be wrapped in a reply object, since completing that would call an
    // empty std::function and throw.
    popup_message_v3::messageBoxAsync({}, "Done", "Note", 0, {});
    ASSERT_EQ(boxes->queries.size(), 1u);
    EXPECT_FALSE(boxes->queries[0].has_reply);
    EXPECT_EQ(boxes->queries[0].message, "Done");
}

TEST(PopupNotices, ParentedGoesToTheOwnerAwareServiceWhenThereIsOne) {
    tam_testing::test_core_api core;
    tam_testing::core_api_scope scope{core};
    service_ptr_t<popups> plain = new service_impl_t<popups>;
    core.add(plain);
    // With no owner-aware service registered, the plain one shows the notice. The parent window is
    // lost and the icon is 0.
    popup_message_show_parented(platform::window_handle{3}, "body", "head");
    EXPECT_EQ(plain->shown, (std::vector<std::string>{"head|body|0"}));

    service_ptr_t<owned_popups> owned = new service_impl_t<owned_popups>;
    core.add(owned);
    popup_message_show_parented(platform::window_handle{3}, "body", "head");
    EXPECT_EQ(owned->shown, (std::vector<std::string>{"head|body|3"}));
    // Still one entry, from the first call: the notice went to one service, not to both.
    EXPECT_EQ(plain->shown.size(), 1u);
}

TEST(PopupNotices, LabelledJoinsLabelAndTextUnderInformation) {
    tam_testing::test_core_api core;
    tam_testing::core_api_scope scope{core};
    service_ptr_t<popups> plain = new service_impl_t<popups>;
    core.add(plain);
    popup_message_show_labelled("Could not open", "file.flac");
    // The label and text are joined by a colon and a space, and the notice carries icon 1.
    EXPECT_EQ(plain->shown, (std::vector<std::string>{"Information|Could not open: file.flac|1"}));
}

} // namespace
