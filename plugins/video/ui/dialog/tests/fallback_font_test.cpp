// The fallback text's font default, with the window module loaded: the
// layer's icon-title font, a third taller, in the stored form.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/zcl/utf8.h"
#include "platform/ui/gdi/gdi_types.h"
#include "platform/ui/theme/theme.h"
#include "plugins/video/album/stats/text_defaults.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

// Runs init stage 30 of the fallback text settings and compares the resulting font with the
// system's icon-title font. The stage sets the default only, so a value set beforehand must
// survive it.
TEST(FallbackTextFont, StageThirtyMakesItTheIconTitleFontAThirdTaller) {
    video_test::core();
    ui::LOGFONT icon;
    ASSERT_TRUE(ui::SystemParametersInfo(ui::SPI_GETICONTITLELOGFONT, sizeof icon, &icon, 0));
    // A height of 0 would stay 0 after scaling and prove nothing.
    ASSERT_NE(icon.lfHeight, 0);

    zu::props::FallbackTextCfgInit::OnInitStage(30);
    const settings::LogFont font = settings::fallback_text_font.get();
    // The sign is kept and the result rounded: -12 gives -15.6, stored as -16.
    EXPECT_EQ(font.height, std::lround(icon.lfHeight * 1.3));
    EXPECT_EQ(font.weight, icon.lfWeight);
    EXPECT_EQ(font.italic, icon.lfItalic);
    char face[64] = {};
    zcl::utf8_from_utf16(face, sizeof face, font.face_name, std::size(font.face_name));
    EXPECT_STREQ(face, icon.lfFaceName);
    // A computed default must not count as a user's change.
    EXPECT_FALSE(settings::fallback_text_font.is_modified());
}

TEST(FallbackTextFont, AFontTheUserChoseStays) {
    video_test::core();
    settings::LogFont chosen{};
    chosen.height = -40;
    chosen.face_name[0] = u'Z';
    settings::fallback_text_font.set(chosen);
    zu::props::FallbackTextCfgInit::OnInitStage(30);
    EXPECT_EQ(settings::fallback_text_font.get().height, -40);
    // Only the current value is the user's; the default behind it is still another font.
    EXPECT_NE(settings::fallback_text_font.get_default().height, -40);
    // The setting outlives the test, so it is put back for the next one.
    settings::fallback_text_font.reset();
}

} // namespace
