// The picture save dialog through a scripted file-dialog service: the type
// offered for the picture, the bytes written on a worker, and a cancel.
#include "sdk/ui/image_save_dialog.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "player/filesystems/local_filesystem.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/test_core_api.h"
#include "sdk/threads/async_task_manager.h"
#include "sdk/ui/file_dialog.h"
#include "sdk/ui/popup_message.h"

// POSIX leaves this declaration to the program. It is passed to posix_spawnp below so that the
// child runs with the test's own environment.
extern char** environ;

namespace {

// A 1x1 PNG picture.
const std::vector<uint8_t> png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D,
                                  0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                                  0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
                                  0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0,
                                  0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00,
                                  0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// Plays the part of the dialog the user would see. The title, type list and extension setters keep
// their text for the test to compare, the other setters drop theirs, and runSync answers at once
// with whatever the test put in answer.
class scripted_setup : public tlyn::fileDialogSetup {
public:
    void setTitle(const char* t) override { title = t; }
    void setMultiSelect(int) override {}
    void setFileTypes(const char* t) override { types = t; }
    void setDefaultType(int) override {}
    void setDefaultExtension(const char* e) override { extension = e; }
    void setDirectory(const char*) override {}
    void setFileName(const char*) override {}
    void setParent(platform::window_handle) override {}
    void reserved() override {}
    // Does nothing, not even calling the notify object, so a caller gets a scripted reply only
    // through runSync.
    void run(const tlyn::fileDialogNotify::ptr&) override {}
    bool query() override { return false; }
    tlyn::array::ptr runSync() override { return answer; }

    std::string title, types, extension;
    // Null until a test assigns it, and a null array is how the cancelled dialog is played.
    tlyn::array::ptr answer;
};

// Hands out the same setup object from every entry point. A test can therefore script the answer
// before the dialog code asks for a setup, and read what was set on it afterwards.
class scripted_provider : public tlyn::fileDialogProvider {
public:
    service_ptr setupOpen() override { return give(); }
    service_ptr setupSave() override { return give(); }
    service_ptr setupFolder() override { return give(); }
    service_ptr setupAddLocation() override { return give(); }
    service_ptr setupSavePlaylist() override { return give(); }
    service_ptr give() { return service_ptr(static_cast<service_base*>(setup.get_ptr())); }
    service_ptr_t<scripted_setup> setup = new service_impl_t<scripted_setup>();
};

// Tells the test when the last background task has ended.
class task_counter : public async_task_manager {
public:
    tamberlyne_io::abort_callback& get_shutdown_abort() override { return m_abort; }
    // The callback captures this as a raw pointer, so the counter must outlive every object handed
    // out here; the fixture's tasks member sees to that.
    service_ptr acquire() override {
        return tlyn::newCallbackObject([this] { ended.set_value(); });
    }
    // A promise takes one value and gives out one future, and a second set_value would throw. One
    // fixture therefore serves one background task, which is enough because each test gets a fresh
    // fixture.
    std::promise<void> ended;

private:
    tamberlyne_io::abort_callback_impl m_abort;
};

class recorded_popups : public popup_message_service {
public:
    // Ignores both lengths and reads the texts as zero-terminated strings. Title "Information"
    // with message "x" is kept as "Information: x", the form the popup test matches.
    void show(const char* message, std::ptrdiff_t, const char* title, std::ptrdiff_t, unsigned) override {
        shown.push_back(std::string(title) + ": " + message);
    }
    std::vector<std::string> shown;
};

// Gives each test its own services and its own empty temporary folder, so files left by one test
// can't affect another.
class ImageSaveDialog : public ::testing::Test {
protected:
    ImageSaveDialog() {
        core.add<tlyn::fileDialogProvider>(provider);
        core.add<async_task_manager>(tasks);
        core.add(tamberlyne_io::local_filesystem_get());
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/image-save-XXXXXX";
        folder = mkdtemp(pattern);
    }
    ~ImageSaveDialog() override { std::filesystem::remove_all(folder); }

    // Declared first so that it exists before the constructor body registers services in it, and
    // is destroyed after the members below.
    tam_testing::scoped_test_core_api core;
    service_ptr_t<scripted_provider> provider = new service_impl_t<scripted_provider>();
    service_ptr_t<task_counter> tasks = new service_impl_t<task_counter>();
    std::string folder;
};

} // namespace

TEST_F(ImageSaveDialog, APngIsOfferedAsPngAndWrittenUnchanged) {
    const std::string target = folder + "/cover.png";
    provider->setup->answer = tlyn::makeArrayFixed({tlyn::makeString(("file://" + target).c_str())});
    std::future<void> ended = tasks->ended.get_future();
    EXPECT_TRUE(tlyn::imageSaveDialog(tlyn::makeMemBlock(png.data(), png.size()), {}, nullptr));
    EXPECT_EQ(provider->setup->types, "PNG files|*.png");
    EXPECT_EQ(provider->setup->extension, "png");
    EXPECT_EQ(provider->setup->title, "Export picture file");
    // The call above can return before the worker has finished writing. Reading without this wait
    // could find no file, or only part of one.
    ended.wait();
    std::ifstream in(target, std::ios::binary);
    // istreambuf_iterator reads raw characters without skipping white space, so the comparison
    // covers every byte and the length.
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), png);
}

TEST_F(ImageSaveDialog, AnUnknownPictureIsOfferedAsAnyFile) {
    const uint8_t noise[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Asks for the offered types directly, so this test needs neither a scripted answer nor a
    // worker. The eight bytes match no picture signature, which gives the catch-all pattern and an
    // empty extension.
    const tlyn::imageSaveTypes offered = tlyn::imageSaveTypesOf(tlyn::makeMemBlock(noise, sizeof noise));
    EXPECT_EQ(offered.types, "All files|*.*");
    EXPECT_EQ(offered.extension, "");
}

// A 2x2 picture that ffmpeg writes in the format the extension names.
std::vector<uint8_t> picture_made_by_ffmpeg(const std::string& folder, const std::string& extension) {
    std::string path = folder + "/made." + extension;
    // The lavfi colour source generates the picture, so no input file is needed. One frame is
    // enough, and -nostdin keeps ffmpeg from reading the test's terminal.
    std::vector<std::string> args = {"ffmpeg", "-v",    "error", "-nostdin",          "-y",
                                     "-f",     "lavfi", "-i",    "color=c=red:s=2x2", "-frames:v",
                                     "1",      path};
    // Holds pointers into the strings of args, which must therefore stay unchanged until the spawn
    // call has returned.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // The argument list has no separate count; this null pointer marks its end.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH and returns an error number directly, with zero for success. An
    // empty vector is the failure result here and below.
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return {};
    int status = 0;
    // The exit status means something only after a normal exit, so WIFEXITED is tested before
    // WEXITSTATUS.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::filesystem::remove(path);
    return bytes;
}

// Uses freshly encoded pictures for the formats that have no byte table here. JPEG shows that the
// pattern may list two extensions, *.jpg and *.jpeg, while the default extension stays the single
// jpg.
TEST_F(ImageSaveDialog, JpegWebPAndJpegXlGetTheirOwnLabelsAndPatterns) {
    struct row {
        const char* made_as;
        const char* types;
        const char* extension;
    } rows[] = {
        {"jpg", "JPEG files|*.jpg;*.jpeg", "jpg"},
        {"webp", "WebP files|*.webp", "webp"},
        {"jxl", "JPEG XL files|*.jxl", "jxl"},
    };
    for (const row& c : rows) {
        const std::vector<uint8_t> bytes = picture_made_by_ffmpeg(folder, c.made_as);
        // Stops the test when ffmpeg can't be started or can't encode this format, and names the
        // format. Going on would test the detection of an empty block.
        ASSERT_FALSE(bytes.empty()) << c.made_as;
        const tlyn::imageSaveTypes offered =
            tlyn::imageSaveTypesOf(tlyn::makeMemBlock(bytes.data(), bytes.size()));
        EXPECT_EQ(offered.types, c.types);
        EXPECT_EQ(offered.extension, c.extension);
    }
}

// No answer is scripted, so runSync returns null. The dialog function has to report false and
// leave the folder empty.
TEST_F(ImageSaveDialog, CancellingWritesNothing) {
    EXPECT_FALSE(tlyn::imageSaveDialog(tlyn::makeMemBlock(png.data(), png.size()), {}, nullptr));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(ImageSaveDialog, ATargetThatCannotBeWrittenIsReportedInAPopup) {
    // Keeps main-thread callbacks until run_all, which lets the test look at the popups before and
    // after the report is delivered.
    service_ptr_t<tam_testing::held_queue> queue = new service_impl_t<tam_testing::held_queue>();
    service_ptr_t<recorded_popups> popups = new service_impl_t<recorded_popups>();
    core.add<main_thread_queue>(queue);
    core.add<popup_message_service>(popups);
    // The parent folder is never created, so opening the target for writing fails.
    const std::string target = folder + "/no such folder/cover.png";
    provider->setup->answer = tlyn::makeArrayFixed({tlyn::makeString(("file://" + target).c_str())});
    std::future<void> ended = tasks->ended.get_future();
    // Still true although the write will fail: the result says that a target was chosen, not that
    // the file was written.
    EXPECT_TRUE(tlyn::imageSaveDialog(tlyn::makeMemBlock(png.data(), png.size()), {}, nullptr));
    ended.wait();
    EXPECT_TRUE(popups->shown.empty()) << "the report waits for the main thread";
    queue->run_all();
    // An assertion, because the next line reads element 0.
    ASSERT_EQ(popups->shown.size(), 1u);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test. The
    // rest of the message, which gives the reason, is left open.
    EXPECT_EQ(popups->shown[0].rfind("Information: Could not write the image file: ", 0), 0u) << popups->shown[0];
    EXPECT_FALSE(std::filesystem::exists(target));
}
