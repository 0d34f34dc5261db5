// The integrated search strip: what Enter hands to the feed process, and
// when the unused-space note shows.
#include "plugins/video/ui/search/search_integrated_logic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

using ui::HWND;

// Supplies what the logic asks of its owner, a place for its state and a font, and puts a recorder
// where a search would be started, so a test can read what would have been handed on.
class Host : public zu::search::SearchIntegratedLogic {
public:
    // Held apart from the controls, so options can be set before Create() and a dismissal outlives
    // Destroy().
    pb::SearchIntegratedLogic state;
    struct Started {
        std::string url;
        pb::Destination destination;
    };
    std::vector<Started> started;
    Host() {
        // The map in the third argument is dropped; only the address and destination are checked.
        SetStart([this](const std::string& url, const pb::Destination& d, const std::map<std::string, std::string>&) {
            started.push_back({url, d});
        });
    }

protected:
    pb::SearchIntegratedLogic& State() override { return state; }
    ui::HFONT Font() override { return reinterpret_cast<ui::HFONT>(ui::GetStockObject(ui::DEFAULT_GUI_FONT)); }
};

class IntegratedLogic : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        ui::register_controls();
        panel = ui::CreateWindowEx(0, "Static", "", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                   nullptr, nullptr);
        // The logic has no window of its own: it sees the panel's messages only through this
        // subclass, which therefore must be in place before a test calls Create().
        ui::SetWindowSubclass(panel, Proc, 0, reinterpret_cast<ui::DWORD_PTR>(&host));
    }
    void TearDown() override {
        // The logic lets go of its controls while the panel still exists.
        host.Destroy();
        ui::DestroyWindow(panel);
    }
    static ui::LRESULT Proc(HWND hwnd, ui::UINT msg, ui::WPARAM w, ui::LPARAM l, ui::UINT_PTR, ui::DWORD_PTR data) {
        ui::LRESULT result = 0;
        // The logic gets first refusal on each message; what it does not handle goes on to the
        // panel's default procedure.
        if (reinterpret_cast<Host*>(data)->ProcessMessage(msg, w, l, result)) return result;
        return ui::DefSubclassProc(hwnd, msg, w, l);
    }
    ui::test::Driver drv;
    Host host;
    HWND panel = nullptr;
};

TEST_F(IntegratedLogic, AnEmptyQueryWithDefaultsIsSearchedAsItStands) {
    host.Create(panel);
    EXPECT_EQ(ui::get_window_text(panel), "Search (Integrated)");
    // An empty box still starts a search, with an empty query value in the address.
    host.RunSearch();
    ASSERT_EQ(host.started.size(), 1u);
    EXPECT_EQ(host.started[0].url, "zu+search://deridod.web?query=&ssc=EgA.");
    EXPECT_EQ(host.started[0].destination.mode(), 0);
    // Enter in the box runs the search too.
    ui::SetWindowText(ui::GetDlgItem(panel, zu::search::kIntegratedQuery), "cats");
    // Enter goes to whichever control has the focus, so the box needs it first.
    ui::SetFocus(ui::GetDlgItem(panel, zu::search::kIntegratedQuery));
    drv.key("Enter");
    drv.pump();
    ASSERT_EQ(host.started.size(), 2u);
    EXPECT_EQ(host.started[1].url.rfind("zu+search://deridod.web?query=cats", 0), 0u) << host.started[1].url;
    drv.snapshot(panel, "IntegratedLogic");
}

TEST_F(IntegratedLogic, ATypedPageAddressCarriesTheTrackNumberOption) {
    // Set before Create() so that the controls are made from it.
    host.state.mutable_search()->mutable_site_search()->set_add_track_number(true);
    host.Create(panel);
    // The item form of a page address, which needs no site analysis to be
    // known as one.
    ui::SetWindowText(ui::GetDlgItem(panel, zu::search::kIntegratedQuery), "zu+https://www.deridod.test/watch?v=abc");
    host.RunSearch();
    ASSERT_EQ(host.started.size(), 1u);
    EXPECT_NE(host.started[0].url.find("tlynx_tracknum=1"), std::string::npos) << "[" << host.started[0].url << "]";
    // The address already has a "?", so the option is joined with "&". The whole address is
    // compared to show that nothing else is added.
    EXPECT_EQ(host.started[0].url, "zu+https://www.deridod.test/watch?v=abc&tlynx_tracknum=1")
        << "the address is taken, not searched";
}

TEST_F(IntegratedLogic, TheNoteShowsWhileItFitsAndGotItStoresTheDismissal) {
    host.Create(panel);
    EXPECT_TRUE(host.TipVisible());
    // Only the height drops, from 200 to 50, and the note goes; the way back to 200 shows that
    // hiding for lack of room is not stored as a dismissal.
    ui::SetWindowPos(panel, nullptr, 0, 0, 300, 50, ui::SWP_NOMOVE | ui::SWP_NOZORDER);
    drv.pump();
    EXPECT_FALSE(host.TipVisible()) << "too low for its text";
    ui::SetWindowPos(panel, nullptr, 0, 0, 300, 200, ui::SWP_NOMOVE | ui::SWP_NOZORDER);
    drv.pump();
    EXPECT_TRUE(host.TipVisible());
    host.DismissTip();
    EXPECT_FALSE(host.TipVisible());
    EXPECT_TRUE(host.state.hint_dismissed());
    // A size change makes the logic judge the room again. There is more than before, so only the
    // stored dismissal keeps the note hidden.
    ui::SetWindowPos(panel, nullptr, 0, 0, 320, 220, ui::SWP_NOMOVE | ui::SWP_NOZORDER);
    drv.pump();
    EXPECT_FALSE(host.TipVisible());
    // A panel made again after the dismissal has no note.
    host.Destroy();
    host.Create(panel);
    EXPECT_FALSE(host.TipVisible());
}

} // namespace
