// Menu descriptions in the status area while a context menu tracks, against
// a fake control service that records what its overrides show.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/paint_fixture.h"
#include "sdk/testing/test_core_api.h"
#include "sdk/ui_control.h"
#include "uilib/dialog/popup_helpers.h"

namespace {

using namespace ui;

// What the status area shows: the override texts, "" for the normal text.
std::vector<std::string> g_status;

class recording_override : public status_text_override {
public:
    void override_text(const char* text) override { g_status.push_back(text); }
    void revert_text() override { g_status.push_back(""); }
    ~recording_override() { g_status.push_back(""); }
};

class fake_control : public ui_control {
public:
    explicit fake_control(bool gives = true) : m_gives(gives) {}
    bool is_visible() override { return true; }
    void activate() override {}
    void hide() override {}
    ui_control_icon* get_main_icon() override { return nullptr; }
    ui_control_icon* load_main_icon(unsigned, unsigned) override { return nullptr; }
    void show_preferences(const GUID&) override {}
    bool override_status_text_create(service_ptr_t<status_text_override>& out) override {
        ++created;
        out = new service_impl_t<recording_override>();
        return m_gives;
    }
    int created = 0;

private:
    bool m_gives;
};

class MenuDescriptions : public ui::test::PaintTest {
protected:
    MenuDescriptions() {
        g_status.clear();
        dialog = window(100, 100, 200, 100);
        menu = CreatePopupMenu();
        AppendMenu(menu, MF_STRING, 7, "Play");
        AppendMenu(menu, MF_STRING, 8, "Remove");
        sub = CreatePopupMenu();
        AppendMenu(sub, MF_STRING, 20, "Inner");
        AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "More");
    }
    ~MenuDescriptions() override { DestroyMenu(menu); }

    void select(CMenuDescriptionHost& host, UINT command, UINT flags, HMENU in) {
        SendMessage(host.window(), WM_MENUSELECT, (static_cast<WPARAM>(flags) << 16) | command,
                    reinterpret_cast<LPARAM>(in));
    }

    HWND dialog = nullptr;
    HMENU menu = nullptr;
    HMENU sub = nullptr;
};

TEST_F(MenuDescriptions, HighlightedCommandShowsItsTextAndOthersRevert) {
    tam_testing::scoped_test_core_api registry;
    service_ptr_t<fake_control> control = new service_impl_t<fake_control>();
    registry.add<ui_control>(control);
    CMenuDescriptionMap host(dialog);
    host.descriptions[7] = "Plays the selected tracks";
    select(host, 7, 0, menu);
    EXPECT_EQ((std::vector<std::string>{"Plays the selected tracks"}), g_status);
    select(host, 8, 0, menu); // no description
    EXPECT_EQ("", g_status.back());
    select(host, 7, 0, menu);
    select(host, 0, MF_POPUP, menu); // the submenu item
    EXPECT_EQ("", g_status.back());
    select(host, 7, 0, menu);
    EXPECT_EQ("Plays the selected tracks", g_status.back());
    select(host, 0, 0xFFFF, nullptr); // the menu closed
    EXPECT_EQ("", g_status.back());
    EXPECT_EQ(3, control->created);
}

TEST_F(MenuDescriptions, WhileARealMenuTracks) {
    tam_testing::scoped_test_core_api registry;
    service_ptr_t<fake_control> control = new service_impl_t<fake_control>();
    registry.add<ui_control>(control);
    CMenuDescriptionMap host(dialog);
    host.descriptions[8] = "Removes them";
    drv.expect_menu([](ui::test::Menu& m) { m.choose("Remove"); });
    EXPECT_EQ(8, TrackPopupMenu(menu, TPM_RETURNCMD, 150, 150, 0, host.window(), nullptr));
    ASSERT_FALSE(g_status.empty());
    EXPECT_NE(std::find(g_status.begin(), g_status.end(), "Removes them"), g_status.end());
    EXPECT_EQ("", g_status.back()) << "the normal text once the menu is gone";
}

TEST_F(MenuDescriptions, NoOverrideOrNoServiceShowsNothing) {
    {
        tam_testing::scoped_test_core_api registry;
        service_ptr_t<fake_control> refusing = new service_impl_t<fake_control>(false);
        registry.add<ui_control>(refusing);
        CMenuDescriptionMap host(dialog);
        host.descriptions[7] = "x";
        select(host, 7, 0, menu);
        select(host, 7, 0, menu);
        EXPECT_EQ(2, refusing->created) << "asked again, still working";
        for (const std::string& s : g_status)
            EXPECT_EQ("", s);
    }
    g_status.clear();
    tam_testing::scoped_test_core_api empty;
    CMenuDescriptionMap host(dialog);
    host.descriptions[7] = "x";
    select(host, 7, 0, menu);
    EXPECT_TRUE(g_status.empty());
}

TEST_F(MenuDescriptions, AHostForADestroyedDialogThrows) {
    HWND gone = window(0, 0, 10, 10);
    DestroyWindow(gone);
    try {
        CMenuDescriptionHost host(gone);
        FAIL() << "made";
    } catch (const exception_win32& e) {
        EXPECT_EQ(EINVAL, e.code());
    }
}

} // namespace
