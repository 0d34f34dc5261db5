// The component side of the file-dialog service against a scripted service:
// what runSimple passes on, what fileDialogRun sets and returns, and the
// fallback when the service cannot run the dialog.
#include "sdk/ui/file_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/testing/test_core_api.h"

namespace {

// Records the settings it is given and answers every run with the script.
class scripted_setup : public tlyn::fileDialogSetup {
public:
    // Each setter appends one entry, so comparing the list checks the values, the order of the
    // calls and that nothing else was set.
    void setTitle(const char* t) override { calls.push_back(std::string("title=") + t); }
    void setMultiSelect(int) override { calls.push_back("multi"); }
    void setFileTypes(const char* t) override { calls.push_back(std::string("types=") + t); }
    void setDefaultType(int i) override { calls.push_back("type=" + std::to_string(i)); }
    void setDefaultExtension(const char* e) override { calls.push_back(std::string("extension=") + e); }
    void setDirectory(const char* d) override { calls.push_back(std::string("directory=") + d); }
    void setFileName(const char* n) override { calls.push_back(std::string("name=") + n); }
    void setParent(platform::window_handle) override { calls.push_back("parent"); }
    void reserved() override {}
    // Answers before it returns, so a test can look at the outcome right after the call. A null
    // answer counts as a cancel, while an array with no items still counts as done.
    void run(const tlyn::fileDialogNotify::ptr& notify) override {
        if (answer.is_valid())
            notify->dialogDone(answer);
        else
            notify->dialogCancelled();
    }
    bool query() override { return false; }
    tlyn::array::ptr runSync() override { return answer; }

    // Null until a test sets it, so an unscripted dialog is a cancelled one.
    tlyn::array::ptr answer;
    std::vector<std::string> calls;
};

class scripted_provider : public tlyn::fileDialogProvider {
public:
    service_ptr setupOpen() override { return give(); }
    service_ptr setupSave() override { return give(); }
    service_ptr setupFolder() override { return give(); }
    service_ptr setupAddLocation() override { return give(); }
    service_ptr setupSavePlaylist() override { return give(); }

    // Every kind of dialog gets the same setup object, so a test can script it beforehand and read
    // its calls afterwards.
    service_ptr give() {
        // A string is a valid object but has no file-dialog setup interface, so the caller's
        // request for that interface fails.
        if (!with_interface) return tlyn::makeString("no setup here");
        return service_ptr(static_cast<service_base*>(setup.get_ptr()));
    }
    service_ptr_t<scripted_setup> setup = new service_impl_t<scripted_setup>();
    bool with_interface = true;
};

// Builds the kind of answer a dialog gives, an array of string objects. An empty list gives a
// valid array without items, which is not the same as a null answer.
tlyn::array::ptr items(std::vector<const char*> texts) {
    std::vector<service_ptr> out;
    for (const char* t : texts)
        out.push_back(tlyn::makeString(t));
    return tlyn::makeArrayFixed(std::move(out));
}

class FileDialog : public ::testing::Test {
protected:
    // Members are constructed before this body runs, so both the registry and the provider exist
    // here.
    FileDialog() { registry.add<tlyn::fileDialogProvider>(provider); }
    tam_testing::scoped_test_core_api registry;
    service_ptr_t<scripted_provider> provider = new service_impl_t<scripted_provider>();
};

} // namespace

TEST_F(FileDialog, RunSimplePassesOnlyASingleChoice) {
    struct row {
        tlyn::array::ptr answer;
        std::vector<std::string> expected;
    } rows[] = {
        {items({"file:///m/a.flac"}), {"file:///m/a.flac"}},
        {items({"file:///m/a.flac", "file:///m/b.flac"}), {}},
        {items({}), {}},
        {{}, {}},
    };
    // The callback must stay silent for two items, for an empty array and for a cancel; only the
    // one-item answer is heard, and as the URI it came as.
    for (const row& c : rows) {
        provider->setup->answer = c.answer;
        std::vector<std::string> heard;
        provider->setup->runSimple([&](const char* path) { heard.push_back(path); });
        EXPECT_EQ(heard, c.expected);
    }
}

TEST_F(FileDialog, RunSetsOnlyWhatIsGivenAndReturnsTheNativePath) {
    provider->setup->answer = items({"file:///m/a.flac"});
    std::string path;
    // The null extension and directory and the empty title and path lead to no setter call, so
    // only the parent, the types and the type index are recorded.
    EXPECT_TRUE(tlyn::fileDialogRun({}, "A|*.a", nullptr, "", nullptr, path, false));
    EXPECT_EQ(path, "/m/a.flac");
    EXPECT_EQ(provider->setup->calls, (std::vector<std::string>{"parent", "types=A|*.a", "type=0"}));

    // The setup is shared by both runs, so the first run's entries have to go before the second
    // list is compared.
    provider->setup->calls.clear();
    // The path works in both directions: its value on entry is proposed as the file name, and the
    // choice comes back in it, as the first run shows.
    path = "x.png";
    EXPECT_TRUE(tlyn::fileDialogRun({}, "A|*.a", "png", "T", "/m", path, true));
    EXPECT_EQ(provider->setup->calls,
              (std::vector<std::string>{"parent", "types=A|*.a", "type=0", "extension=png", "title=T",
                                        "directory=/m", "name=x.png"}));
}

TEST_F(FileDialog, RunAnswersFalseForACancelOrSeveralItems) {
    // The three answers are a cancel, two items and none; exactly one item is needed for true.
    for (const tlyn::array::ptr& answer : {tlyn::array::ptr(), items({"/a", "/b"}), items({})}) {
        provider->setup->answer = answer;
        std::string path = "kept";
        EXPECT_FALSE(tlyn::fileDialogRun({}, "", nullptr, nullptr, nullptr, path, false));
    }
}

TEST_F(FileDialog, ASetupWithoutTheInterfaceTakesTheFallback) {
    provider->with_interface = false;
    // This answer would make the run succeed if the setup were reached, so false together with an
    // empty call list shows that it was passed over.
    provider->setup->answer = items({"/m/a.flac"});
    std::string path;
    EXPECT_FALSE(tlyn::fileDialogRun({}, "", nullptr, nullptr, nullptr, path, false));
    EXPECT_TRUE(provider->setup->calls.empty());
}

TEST(FileDialogPath, ItemsOfEveryKind) {
    EXPECT_STREQ(tlyn::fileDialogPathOf(tlyn::makeString("http://x/a"))->c_str(), "http://x/a");
    EXPECT_TRUE(tlyn::fileDialogPathOf(tlyn::makeArrayFixed({})).is_empty());
    // The file scheme is removed and the space in the name is kept. A null item, as in the next
    // check, gives an empty path instead of failing.
    EXPECT_EQ(tlyn::fileDialogNativePathOf(tlyn::makeString("file:///m/b c.flac")), "/m/b c.flac");
    EXPECT_EQ(tlyn::fileDialogNativePathOf(service_ptr()), "");
}
