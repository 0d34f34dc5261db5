#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "plugins/video/core/settings.h"
#include "plugins/video/core/text/language.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/service/component.h"

using namespace video_test;

namespace {

// A folder standing for the one the plug-in was loaded from, with language
// files written by the test.
class Translation : public ::testing::Test {
protected:
    void SetUp() override {
        core();
        reset_all();
        module_component_client_get(false).set_library_path((m_dir / "tam_deridod.so").c_str(), "tam_deridod");
        util::SetUserUiLocaleOverride("de_DE.UTF-8");
    }
    void TearDown() override {
        util::SetUserUiLocaleOverride(std::nullopt);
        module_component_client_get(false).set_library_path("", "");
        reset_all();
        TheMultiLanguage().Reload();
    }
    // A language file: the product tag, the language's parts and name, and
    // more strings.
    void write(const std::string& tag_file, const std::string& language, const std::string& own_name,
               const std::string& extra = "", const char* product = "WEXOZU") {
        std::ofstream(m_dir / ("tam_deridod." + tag_file + ".lang"))
            << "92\t" << product << "\n94\t" << language << "\n99\t" << own_name << "\n93\tDeridod\n" << extra;
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& l : TheMultiLanguage().Languages()) out.push_back(l.name);
        return out;
    }

    TestDir m_dir;
};

} // namespace

TEST_F(Translation, GermanUserInterfaceListsAutoGermanFirst) {
    write("de", "de", "Deutsch", "403\t%s und abspielen\n");
    write("fr", "fr", "Fran\xC3\xA7" "ais");
    TheMultiLanguage().Reload();
    EXPECT_EQ(names(), (std::vector<std::string>{"Auto (Deutsch)", "Deutsch", "English", "Fran\xC3\xA7" "ais"}));
    EXPECT_EQ(TheMultiLanguage().CurrentIndex(), 0u);
    EXPECT_EQ(util::Tr(403, "%s and play"), "%s and play"); // a placeholder: the English default
    util::TrString t(403);
    t.Arg("X").ApplyArgs();
    EXPECT_EQ(t.Text(), "X und abspielen");
    EXPECT_FALSE(util::RightToLeft());
}

TEST_F(Translation, AConfiguredLanguageIsCurrentAndAnUnknownOneMeansAuto) {
    write("de", "de", "Deutsch");
    write("fr", "fr", "Francais");
    settings::ui_language.set("de");
    TheMultiLanguage().Reload();
    EXPECT_EQ(TheMultiLanguage().CurrentIndex(), 1u);
    EXPECT_EQ(&TheMultiLanguage().Configured(), &TheMultiLanguage().Languages()[0]);

    settings::ui_language.set("fr");
    TheMultiLanguage().Reload();
    EXPECT_EQ(TheMultiLanguage().Current().Tag(), "fr");

    settings::ui_language.set("it");
    TheMultiLanguage().Reload();
    EXPECT_EQ(TheMultiLanguage().CurrentIndex(), 0u);
    EXPECT_EQ(TheMultiLanguage().Current().Tag(), "de");
    EXPECT_EQ(&TheMultiLanguage().Configured(), &TheMultiLanguage().Languages()[0]);
}

TEST_F(Translation, TheBestRatedRegionWins) {
    util::SetUserUiLocaleOverride("pt_PT.UTF-8");
    write("a-pt-BR", "pt", "Portugu\xC3\xAAs (Brasil)", "97\tBR\n");
    write("b-pt-PT", "pt", "Portugu\xC3\xAAs", "97\tPT\n");
    TheMultiLanguage().Reload();
    EXPECT_EQ(TheMultiLanguage().Languages()[0].Tag(), "pt-PT");
}

TEST_F(Translation, FilesWithoutTheExactProductTagOrTheirNamesAreSkipped) {
    write("de", "de", "Deutsch", "", "wexozu");
    std::ofstream(m_dir / "tam_deridod.fr.lang") << "92\tWEXOZU\n94\tfr\n";
    write("a-de", "de", "Deutsch 1", "91\tfirst\n");
    write("b-de", "de", "Deutsch 2", "91\tsecond\n");
    TheMultiLanguage().Reload();
    EXPECT_EQ(names(), (std::vector<std::string>{"Auto (Deutsch 1)", "Deutsch 1", "English"}));
    EXPECT_EQ(TheMultiLanguage().Credits(), "Deutsch 1\nfirst");
}

TEST_F(Translation, RightToLeftLanguages) {
    write("ar", "ar", "Arabic");
    settings::ui_language.set("ar");
    TheMultiLanguage().Reload();
    EXPECT_TRUE(util::RightToLeft());
    write("ar-Latn", "ar", "Arabic Latin", "98\tLatn\n");
    settings::ui_language.set("ar-Latn");
    TheMultiLanguage().Reload();
    EXPECT_FALSE(util::RightToLeft());
}

TEST_F(Translation, SelectStoresTheChoiceAndSignalsOnlyAChange) {
    write("de", "de", "Deutsch");
    TheMultiLanguage().Reload();
    int signals = 0;
    auto c = TheMultiLanguage().ConnectChanged([&](int) { ++signals; }, MultiLanguage::Position::back);
    TheMultiLanguage().Select(0);
    TheMultiLanguage().Select(TheMultiLanguage().Languages().size());
    EXPECT_EQ(signals, 0);
    TheMultiLanguage().Select(2);
    EXPECT_EQ(signals, 1);
    EXPECT_EQ(settings::ui_language.get(), "en");
    c.disconnect();
}

TEST_F(Translation, WithoutFilesEnglishOnly) {
    TheMultiLanguage().Reload();
    EXPECT_EQ(names(), (std::vector<std::string>{"Auto (English)", "English"}));
    bool used_default = false;
    EXPECT_EQ(TheMultiLanguage().Load(12345, nullptr, &used_default), "");
    EXPECT_TRUE(used_default);
}

TEST_F(Translation, LanguageFilesAreReadNeverRun) {
    // A shared object whose constructor would leave a marker, under the
    // name of a language file and under its own.
    const std::string source = m_dir / "evil.c";
    std::ofstream(source) << "#include <stdio.h>\n__attribute__((constructor)) static void f(void) {"
                             " FILE* m = fopen(\"" << (m_dir / "marker") << "\", \"w\"); if (m) fclose(m); }\n";
    const std::string build = "cc -shared -fPIC -o " + (m_dir / "tam_deridod.xx.lang") + " " + source + " && cp " +
                              (m_dir / "tam_deridod.xx.lang") + " " + (m_dir / "tam_deridod.de.so");
    if (std::system(build.c_str()) != 0) GTEST_SKIP() << "no C compiler";
    write("de", "de", "Deutsch");
    TheMultiLanguage().Reload();
    std::string text;
    EXPECT_FALSE(TheMultiLanguage().LoadFrom("xx", 99, text));
    EXPECT_TRUE(TheMultiLanguage().LoadFrom("de", 99, text));
    EXPECT_EQ(text, "Deutsch");
    struct stat st {};
    EXPECT_NE(::stat((m_dir / "marker").c_str(), &st), 0);
}

TEST_F(Translation, UnitTexts) {
    TheMultiLanguage().Reload();
    auto& ml = TheMultiLanguage();
    struct Case {
        int64_t bytes;
        const char* text;
    } sizes[] = {{0, "0 bytes"},          {999, "999 bytes"},       {1000, "0.97 KB"},
                 {1023, "0.99 KB"},       {1024, "1.00 KB"},        {1536, "1.50 KB"},
                 {1000000, "976.56 KB"},  {1024000, "0.97 MB"},     {1048576, "1.00 MB"},
                 {1000LL * (1LL << 40) - 1, "999.99 TB"}, {1000LL * (1LL << 40), ""}, {-5, "-5 bytes"}};
    for (const Case& c : sizes) EXPECT_EQ(ml.FormatSize(c.bytes, false), c.text) << c.bytes;
    EXPECT_EQ(ml.FormatSize(1536, true), "KB");
    EXPECT_EQ(ml.FormatRate(2048, false), "2.00 KB/s");
    EXPECT_EQ(ml.FormatRate(10, false), "10 bytes/sec");
    struct Count {
        int64_t bytes;
        const char* text;
    } counts[] = {{0, "0 bytes"}, {-7, "0 bytes"}, {999, "999 bytes"}, {1000, "1,000 bytes"}, {1234567, "1,234,567 bytes"}};
    for (const Count& c : counts) EXPECT_EQ(ml.FormatByteCount(c.bytes), c.text) << c.bytes;
}

TEST_F(Translation, AUnitTextOfFourWordsEmptiesEveryFormat) {
    write("de", "de", "Deutsch", "95\tBytes KB MB GB\n96\tB/s KB/s MB/s GB/s TB/s\n");
    TheMultiLanguage().Reload();
    EXPECT_EQ(TheMultiLanguage().FormatSize(5, false), "");
    EXPECT_EQ(TheMultiLanguage().FormatByteCount(5), "");
    EXPECT_EQ(TheMultiLanguage().FormatRate(5, false), "5 B/s");
}

TEST(TrStrings, FormatsAndFallbacks) {
    core();
    TheMultiLanguage().Reload();
    util::TrString one(403);
    one.Arg("X").ApplyArgs();
    EXPECT_EQ(one.Text(), "X and play");
    util::TrString none(403);
    none.ApplyArgs();
    EXPECT_EQ(none.Text(), "%s and play");
    util::TrString two(403);
    two.Arg("X").Arg("Y").ApplyArgs();
    EXPECT_EQ(two.Text(), "X and play");
    util::TrString missing(99999);
    EXPECT_EQ(missing.Text(), "");
    EXPECT_EQ(util::Tr(99998, "100%% done"), "100% done");
    EXPECT_EQ(util::Tr(99998, "trailing %"), "trailing %");
    EXPECT_EQ(util::TrFormat(11212, "Criteria processing error: %s", "bad"), "Criteria processing error: bad");
    util::TrString notice(510);
    notice.Arg("https://help.tamberlyne.org/help/limitations/").ApplyArgs();
    EXPECT_EQ(notice.Text(), "Deridod API key is not configured. More info: https://help.tamberlyne.org/help/limitations/");
}

TEST(TrStrings, ComponentNameBeforeTheServicesIsEnglish) {
    services_available.store(false);
    EXPECT_STREQ(GetComponentName(), "Deridod");
}
