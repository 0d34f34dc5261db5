// A string source's enumerations and an auto-complete object over an edit.
#include <cstring>

#include "platform/ui/controls/auto_complete.h"
#include "platform/ui/controls/tests/dialog_fixture.h"

namespace dialog_test {
namespace {

// Each string comes back as its own task-memory block that the caller owns, so it is copied and
// then freed. Only the first got entries are read, since a short S_FALSE answer leaves the rest of
// out null.
std::vector<std::string> next(IEnumString* e, ULONG count, HRESULT expected) {
    std::vector<char*> out(count, nullptr);
    ULONG got = 99;
    EXPECT_EQ(expected, e->Next(count, out.data(), &got));
    std::vector<std::string> strings;
    for (ULONG i = 0; i < got; ++i) {
        strings.emplace_back(out[i]);
        CoTaskMemFree(out[i]);
    }
    return strings;
}

TEST(AutoCompleteStrings, EnumerationsShareTheListAndKeepTheirPositions) {
    // The test holds the one reference made here. Release gives 0 at the end even though the clone
    // is alive, so a clone shares the list but not the source's count.
    auto_complete_strings* s = auto_complete_strings::create();
    s->add("one");
    // The length cuts the string, so "twofold" with 3 is stored as "two".
    s->add("twofold", 3);
    s->add("three");
    EXPECT_EQ((std::vector<std::string>{"one", "two"}), next(s, 2, S_OK));
    com_ptr<IEnumString> clone;
    ASSERT_EQ(S_OK, s->Clone(clone.put()));
    // Two are asked for and one is left: a partial answer still delivers its string, but with
    // S_FALSE.
    EXPECT_EQ((std::vector<std::string>{"three"}), next(s, 2, S_FALSE));
    EXPECT_EQ((std::vector<std::string>{"three"}), next(clone.get(), 1, S_OK)) << "the position was copied";
    EXPECT_EQ(S_FALSE, s->Skip(1));
    s->add("four"); // rewinds this enumeration, and the clone sees it too
    EXPECT_EQ((std::vector<std::string>{"one"}), next(s, 1, S_OK));
    // The clone stood at 3, the old end, so it reads the new fourth string next. Adding rewinds
    // the enumeration it is called on, not its clones.
    EXPECT_EQ((std::vector<std::string>{"four"}), next(clone.get(), 5, S_FALSE));
    // One string has been read since the rewind, so skipping three lands exactly on the end of
    // four, which still counts as success.
    EXPECT_EQ(S_OK, s->Skip(3));
    EXPECT_EQ(S_OK, s->Reset());
    EXPECT_EQ(4u, next(s, 4, S_OK).size());
    IUnknown* unknown = nullptr;
    EXPECT_EQ(S_OK, s->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
    // The query added a reference. Kept, it would stop the count below from reaching 0.
    unknown->Release();
    EXPECT_EQ(0u, s->Release());
    EXPECT_EQ(1u, next(clone.get(), 0, S_OK).size() + 1) << "the clone outlives the source";
}

constexpr int kWordsDialog = 137;
constexpr int kWords = 96;
constexpr DialogItem kWordsItems[] = {
    {kWords, "Edit", "", 10, 10, 200, 12, WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL},
};
constexpr DialogTemplate kWordsTemplate{
    .id = kWordsDialog, .cx = 220, .cy = 40, .style = WS_POPUP, .caption = "Words", .items = kWordsItems};

class AutoCompleteObject : public DialogTest {
protected:
    AutoCompleteObject() {
        register_dialog(module(), &kWordsTemplate);
        dlg = open(kWordsDialog);
        edit = GetDlgItem(dlg, kWords);
        source = auto_complete_strings::create();
        for (const char* s : {"Alpha", "alphabet", "Beta"})
            source->add(s);
    }
    // Runs before the base class destroys the driver, so the fixture gives up its reference while
    // the dialog may still be open.
    ~AutoCompleteObject() override { source->Release(); }

    HWND dlg = nullptr;
    HWND edit = nullptr;
    auto_complete_strings* source = nullptr;
};

TEST_F(AutoCompleteObject, SuggestsFromTheSourceAndAppendsWhenAsked) {
    com_ptr<IAutoComplete2> complete;
    ASSERT_EQ(S_OK, create_auto_complete(complete.put()));
    EXPECT_EQ(E_INVALIDARG, complete->Init(nullptr, source, nullptr, nullptr));
    ASSERT_EQ(S_OK, complete->Init(edit, source, nullptr, nullptr));
    drv.type(kWords, "al");
    // Matching is by prefix and ignores case: "al" finds both spellings and leaves out "Beta".
    EXPECT_EQ((std::vector<std::string>{"Alpha", "alphabet"}), detail::auto_complete_items(edit));
    EXPECT_EQ("al", drv.text(kWords));
    // The options are replaced, not added to, so appending alone also turns the list off.
    ASSERT_EQ(S_OK, complete->SetOptions(ACO_AUTOAPPEND));
    drv.type(kWords, "p");
    // The typed "alp" keeps its case and takes only the missing "ha" from the first match,
    // "Alpha".
    EXPECT_EQ("alpha", drv.text(kWords));
    EXPECT_TRUE(detail::auto_complete_items(edit).empty()) << "no list without ACO_AUTOSUGGEST";
    DWORD start = 0, end = 0;
    SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // The appended tail, characters 3 to 5, is selected, so the next key typed replaces it and
    // Backspace removes just that.
    EXPECT_EQ(3u, start);
    EXPECT_EQ(5u, end);
    // Deleting never completes again.
    drv.key("Backspace");
    EXPECT_EQ("alp", drv.text(kWords));
    DWORD options = 0;
    complete->GetOptions(&options);
    EXPECT_EQ(ACO_AUTOAPPEND, options);
}

} // namespace
} // namespace dialog_test
