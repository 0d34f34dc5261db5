// Auto-completion from a list of strings in a real edit, as a user types.
#include <gtest/gtest.h>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/message.h"
#include "platform/ui/testing/driver.h"
#include "uilib/win32_utils.h"

namespace {

using namespace ui;

// Types into an edit through the test driver and checks the suggested items, the completed text
// and the selection. The fixture opens the dialog and builds one string source; a test attaches
// that source to the edit with its own options before typing.
constexpr int kDialog = 8802;
constexpr int kArtist = 40;
constexpr DialogItem kItems[] = {
    {kArtist, "Edit", "", 10, 10, 200, 12, WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL},
};
constexpr DialogTemplate kTemplate{
    .id = kDialog, .cx = 220, .cy = 40, .style = WS_POPUP, .caption = "Artist", .items = kItems};

HINSTANCE module() {
    static int tag;
    return reinterpret_cast<HINSTANCE>(&tag);
}

class AutoComplete : public ::testing::Test {
protected:
    AutoComplete() {
        static const bool registered = register_dialog(module(), &kTemplate);
        (void)registered;
        dlg = drv.window({.dialog = kDialog, .module = module()});
        edit = GetDlgItem(dlg, kArtist);
        // The fixture holds a reference to the source and gives it up with Release in its
        // destructor.
        source = auto_complete_strings_from_list({"Beatles", "Beach Boys", "Bach"});
    }
    ~AutoComplete() override { source->Release(); }

    std::pair<DWORD, DWORD> selection() {
        DWORD start = 0, end = 0;
        SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        return {start, end};
    }

    test::Driver drv;
    HWND dlg = nullptr;
    HWND edit = nullptr;
    auto_complete_strings* source = nullptr;
};

TEST_F(AutoComplete, SuggestListsTheStringsStartingWithTheTextIgnoringCase) {
    ASSERT_EQ(S_OK, auto_complete_attach(edit, source, ACO_AUTOSUGGEST));
    drv.type(kArtist, "bea");
    EXPECT_EQ((std::vector<std::string>{"Beatles", "Beach Boys"}), detail::auto_complete_items(edit));
    EXPECT_EQ("bea", drv.text(kArtist));
    // A string added after attaching is found at the next keystroke, without attaching again.
    source->add("Bear");
    drv.type(kArtist, "r");
    EXPECT_EQ((std::vector<std::string>{"Bear"}), detail::auto_complete_items(edit));
}

TEST_F(AutoComplete, AppendCompletesInlineWithTheAddedPartSelected) {
    ASSERT_EQ(S_OK, auto_complete_attach(edit, source, ACO_AUTOSUGGEST | ACO_AUTOAPPEND));
    drv.type(kArtist, "bea");
    EXPECT_EQ("beatles", drv.text(kArtist));
    // The 3 typed characters stay unselected, and the selection covers the added "tles", from 3 to
    // 7.
    EXPECT_EQ((std::pair<DWORD, DWORD>{3, 7}), selection());
    // Typing over the selection goes on from there.
    drv.type(kArtist, "c");
    // The "c" replaces the selected "tles", giving "beac", which only "Beach Boys" continues. The
    // typed letters keep their case, hence the small b, and the selection runs from 4 to 10.
    EXPECT_EQ("beach Boys", drv.text(kArtist));
    EXPECT_EQ((std::pair<DWORD, DWORD>{4, 10}), selection());
}

TEST_F(AutoComplete, AttachReportsTheFirstFailure) {
    EXPECT_EQ(E_INVALIDARG, auto_complete_attach(nullptr, source, ACO_AUTOSUGGEST));
    EXPECT_EQ(E_INVALIDARG, auto_complete_attach(edit, nullptr, ACO_AUTOSUGGEST));
}

} // namespace
