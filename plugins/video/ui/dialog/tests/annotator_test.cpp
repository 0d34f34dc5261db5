// The annotator on the headless backend, read back from the window layer's
// annotation store: what is written and when, what unapplying removes, and
// a missing control or service.
#include "plugins/video/core/ui/annotator.h"

#include <gtest/gtest.h>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"

namespace {

using namespace ui;

// Checks when annotations reach the window layer's store and when they leave it. Annotations added
// before Apply wait; once applied, a changed text is written at once, and Unapply removes what was
// written except for hidden controls. The tests read values back by window, child and property,
// and compare the store's running count of writes to show that repeated calls cost nothing. The
// fixture supplies a page with three static children, and the switch that makes the property
// service fail is shared state that has to be turned back.
constexpr IID kName{0xC3A6921B, 0x4A99, 0x44F1, {0xBC, 0xA6, 0x61, 0x18, 0x70, 0x52, 0xC4, 0x31}};
constexpr IID kHelp{0xC831E11F, 0x44DB, 0x4A99, {0x97, 0x68, 0xCB, 0x8F, 0x97, 0x8B, 0x72, 0x31}};
constexpr IID kLive{0xC12BCD8E, 0x2A8E, 0x4950, {0x8A, 0xE7, 0x36, 0x25, 0x11, 0x1D, 0x58, 0xEB}};
constexpr IID kHiddenC{0xDF985854, 0x2281, 0x4340, {0xAB, 0x9C, 0xC6, 0x0E, 0x2C, 0x58, 0x03, 0xF6}};
constexpr IID kState{0xA8D4D5B0, 0x0A21, 0x42D0, {0xA5, 0xC0, 0x51, 0x4E, 0x98, 0x4F, 0x45, 0x7B}};
constexpr int kBox = 71, kStatus = 72, kPicture = 73;

class AnnotatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The Static class has to be registered before windows of it can be created.
        register_controls();
        page = CreateWindowEx(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                              nullptr);
        for (int id : {kBox, kStatus, kPicture})
            CreateWindowEx(0, "Static", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, page,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    }
    void TearDown() override {
        // The switch outlives a test, so it is cleared here even if a test stops before clearing
        // it itself.
        ui::acc::fail_prop_services(false);
        DestroyWindow(page);
    }
    // Gives an empty optional when nothing is stored. Child 0 is the control itself; other numbers
    // address a part of it.
    std::optional<ui::acc::annotation> on(int id, REFIID property, LONG child = 0) {
        return ui::acc::window_annotation(GetDlgItem(page, id), OBJID_CLIENT, child, property);
    }

    test::Driver drv;
    HWND page = nullptr;
};

TEST_F(AnnotatorTest, TextsAreWrittenOnceAndANewTextAtOnce) {
    ::acc::Annotator a;
    // The annotator is written with a leading :: because the using directive also brings in
    // ui::acc, which would make a plain acc ambiguous.
    a.Add(page, ::acc::TextAnnotation{kBox, "Port", 0, 0});
    EXPECT_FALSE(on(kBox, kName)) << "nothing before Apply";
    a.Apply();
    EXPECT_EQ(on(kBox, kName), ui::acc::annotation("Port"));
    // The baseline for the counts below: repeating "Port" leaves it alone, "Local port" adds one,
    // and neither the second Apply nor index 6 adds more.
    const unsigned writes = ui::acc::annotation_writes();
    a.Add(page, ::acc::TextAnnotation{kBox, "Port", 0, 0});
    EXPECT_EQ(ui::acc::annotation_writes(), writes) << "the same text twice writes once";
    a.Add(page, ::acc::TextAnnotation{kBox, "Local port", 0, 0});
    EXPECT_EQ(on(kBox, kName), ui::acc::annotation("Local port"));
    a.Apply();
    EXPECT_EQ(ui::acc::annotation_writes(), writes + 1) << "Apply twice writes once";

    a.Add(page, ::acc::TextAnnotation{kBox, "ignored", 0, 6});
    EXPECT_EQ(ui::acc::annotation_writes(), writes + 1) << "index 6 is never written";

    a.Unapply();
    EXPECT_FALSE(on(kBox, kName));
    a.Apply();
    // Unapply forgets what was written but not the annotations: the latest text comes back, not
    // the first one.
    EXPECT_EQ(on(kBox, kName), ui::acc::annotation("Local port")) << "applied again";
}

TEST_F(AnnotatorTest, LiveSettingsHiddenControlsStatesAndMenus) {
    ::acc::Annotator a;
    a.Add(page, ::acc::LiveAnnotation{kStatus, true});
    a.Add(page, ::acc::LiveAnnotation{kBox, false});
    a.Add(page, ::acc::HiddenAnnotation{kPicture, 0});
    a.Add(page, ::acc::StateAnnotation{kBox, 0x40, 2});
    // Control id 0 stands for the page itself, and index 2 selects the help property where index 0
    // selects the name. That is why this text is read back from page with kHelp.
    a.Add(page, ::acc::TextAnnotation{0, "Network", 0, 2});
    HMENU menu = CreatePopupMenu();
    a.Add(menu, ::acc::MenuTextAnnotation{40, "Open file", 0});
    a.Apply();
    EXPECT_EQ(on(kStatus, kLive), ui::acc::annotation(LONG{2})) << "assertive";
    EXPECT_EQ(on(kBox, kLive), ui::acc::annotation(LONG{1})) << "polite";
    EXPECT_EQ(on(kPicture, kHiddenC), ui::acc::annotation(LONG{0x8000}));
    // The state was added for child 2, so it has to be looked up under that child and not under
    // the control.
    EXPECT_EQ(on(kBox, kState, 2), ui::acc::annotation(LONG{0x40}));
    EXPECT_EQ(ui::acc::window_annotation(page, OBJID_CLIENT, 0, kHelp), ui::acc::annotation("Network"));
    EXPECT_EQ(ui::acc::menu_annotation(menu, 40, kName), ui::acc::annotation("Open file"));

    a.Unapply();
    EXPECT_FALSE(on(kStatus, kLive));
    EXPECT_FALSE(on(kBox, kState, 2));
    EXPECT_FALSE(ui::acc::menu_annotation(menu, 40, kName));
    // Hidden annotations are the exception to Unapply, which has just removed the live setting,
    // the state and the menu text.
    EXPECT_EQ(on(kPicture, kHiddenC), ui::acc::annotation(LONG{0x8000})) << "a hidden control stays hidden";
    // The menu goes last, since the lookups above use its handle.
    DestroyMenu(menu);
}

TEST_F(AnnotatorTest, AMissingControlIsSkippedAndAMissingServiceWritesNothing) {
    ::acc::Annotator a;
    // The missing control comes first, to show that skipping it does not keep the next annotation
    // from being written.
    a.Add(page, ::acc::TextAnnotation{999, "Nowhere", 0, 0});
    a.Add(page, ::acc::TextAnnotation{kBox, "Port", 0, 0});
    a.Apply();
    EXPECT_EQ(on(kBox, kName), ui::acc::annotation("Port"));
    a.Reset();
    EXPECT_FALSE(on(kBox, kName));

    ui::acc::fail_prop_services(true);
    // Read after Reset, so that removing the first annotator's text cannot affect the comparison.
    const unsigned writes = ui::acc::annotation_writes();
    ::acc::Annotator b;
    b.Add(page, ::acc::TextAnnotation{kBox, "Port", 0, 0});
    b.Apply();
    EXPECT_TRUE(b.applied()) << "applied with nothing written";
    EXPECT_EQ(ui::acc::annotation_writes(), writes);
    ui::acc::fail_prop_services(false);
}

TEST_F(AnnotatorTest, AnAnnotationForADestroyedControlWritesNothing) {
    ::acc::Annotator a;
    a.Add(page, ::acc::TextAnnotation{kBox, "Port", 0, 0});
    // The control goes between Add and Apply, so the annotation is already held when its window
    // disappears. The Add after Apply takes the immediate path for the same missing control.
    DestroyWindow(GetDlgItem(page, kBox));
    a.Apply();
    a.Add(page, ::acc::LiveAnnotation{kBox, true});
    a.Unapply();
    HWND gone = page;
    DestroyWindow(page);
    // A new page takes the place of the destroyed one, so that TearDown has a live window to
    // destroy. The old handle stays in gone for the late annotation.
    page = CreateWindowEx(0, "Static", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    a.Add(gone, ::acc::TextAnnotation{0, "Late", 0, 0});
    a.Apply();
    EXPECT_FALSE(ui::acc::window_annotation(gone, OBJID_CLIENT, 0, kName));
}

} // namespace
