// The real program with the standard user-interface module as the only one
// in its components folder: it starts it without asking, in safe mode too,
// and a second instance's /show and /exit reach it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>

#include <string>

#include "player/core/tests/support/startup_test_support.h"

using namespace startup_test;

namespace {

class ui_std_box : public sandbox {
public:
    ui_std_box() {
        fs::copy_file(std::string(TAM_TEST_BINARY_DIR) + "/bin/components/tam_ui_std.so",
                      program_folder + "/components/tam_ui_std.so");
    }
};

TEST(StandardUiProgram, AloneItStartsWithoutAQuestionInSafeModeTooAndEndsWithTheProgram) {
    ui_std_box box;
    {
        child first = box.start_instance({"/hide"});
        child show = box.start({"/show"});
        EXPECT_EQ(show.exit_code(), 0) << show.output();
        EXPECT_EQ(box.stop_instance(first), 0) << first.output() << box.log();
        EXPECT_EQ(first.output().find("Your choice"), std::string::npos) << first.output();
        EXPECT_TRUE(box.log_has("User interface initialized in:")) << box.log();
    }
    {
        child safe = box.start_instance({"/safe"});
        EXPECT_EQ(box.stop_instance(safe), 0) << safe.output() << box.log();
        EXPECT_EQ(safe.output().find("No user interface component is installed."), std::string::npos)
            << safe.output();
    }
}

TEST(StandardUiProgram, ACrashReportNamesTheModuleWithItsVersion) {
    ui_std_box box;
    child first = box.start_instance({"/hide"});
    ASSERT_GT(first.pid, 0);
    ::kill(first.pid, SIGABRT);
    first.wait();
    EXPECT_TRUE(box.log_has("UI: Standard UI 2.25.10\n")) << box.log();
}

// A text setting of a configuration file; empty when it is not stored.
std::string stored_text(const std::string& database, const char* name) {
    sqlite3* db = nullptr;
    std::string value;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT value FROM configStrings WHERE name = ?", -1, &st, nullptr);
        sqlite3_bind_text(st, 1, name, -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW)
            if (const unsigned char* text = sqlite3_column_text(st, 0)) value = reinterpret_cast<const char*>(text);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return value;
}

TEST(StandardUiProgram, ThePreferencesCommandOfASecondInstanceOpensTheDialogInTheFirst) {
    ui_std_box box;
    child first = box.start_instance({"/hide"});
    child second = box.start({"/command:Preferences"});
    EXPECT_EQ(second.exit_code(), 0) << second.output();
    // The exit comes after the command: the dialog is open by then and goes
    // with the main window, remembering the page it showed.
    EXPECT_EQ(box.stop_instance(first), 0) << first.output() << box.log();
    EXPECT_EQ(first.output().find("Failed to create the preferences dialog"), std::string::npos)
        << first.output();
    EXPECT_EQ(stored_text(box.profile() + "/config.sqlite", "preferences.lastOpenPage"),
              "6AAA67B6-732F-4967-899A-18C5F8C70017")
        << box.log();
}

} // namespace
