// The optimize-file-layout commands over real files in a temporary folder,
// with test optimizers that shrink, grow or fail on files by extension.
#include "player/metadb/optimize_layout.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "player/filesystems/local_filesystem.h"
#include "sdk/service/exceptions.h"
#include "sdk/input/file_optimizer.h"
#include "sdk/input/input.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/testing/test_core_api.h"
#include "sdk/testing/test_metadb_io.h"
#include "sdk/tests/support/loader_test_services.h"

namespace fs = std::filesystem;
using tlyn_metadb::optimize_layout_commands;
using tlyn_metadb::optimize_layout_job;

namespace {

// One entry per ".opt" file optimized, in processing order. It is global because SetUp hands the
// optimizer to the service registry and keeps no pointer to it, so SetUp must clear it before each
// test.
std::vector<std::string> g_minimize_flags;

// Shrinks ".opt" files to half, grows ".grow" files by 100 bytes and throws
// for ".bad" files; takes nothing else.
class test_optimizer : public file_optimizer {
public:
    // The extension arrives without its dot here, while optimize() below compares with the dot
    // because fs::path::extension() keeps it. A new test extension has to be added in both
    // spellings.
    bool can_optimize(const char*, const char* extension) override {
        const std::string ext = extension;
        return ext == "opt" || ext == "grow" || ext == "bad";
    }
    bool optimize(const char* path, bool minimize, tamberlyne_io::abort_callback&) override {
        const std::string native = std::string(path).substr(std::string("file://").size());
        const std::string ext = fs::path(native).extension().string();
        // The failure test expects this message word for word below "Result:" in the report.
        if (ext == ".bad") throw tamberlyne_io::exception_io_data("Broken file");
        if (ext == ".opt") {
            g_minimize_flags.push_back(minimize ? "minimize" : "plain");
            // Integer halving on the real file, so repeated passes add up: 40 bytes become 20,
            // then 10.
            fs::resize_file(native, fs::file_size(native) / 2);
            return true;
        }
        if (ext == ".grow") {
            // Append mode keeps the old content, so 50 bytes become 150. The temporary stream is
            // closed at the end of the statement, which puts the new size on disk before the
            // method returns.
            std::ofstream(native, std::ios::app) << std::string(100, 'x');
            return true;
        }
        return false;
    }
};

// Drops the hints themselves and counts on_done() calls, which lets the tests check that a job
// closes its hint list exactly once, even when it is aborted.
class recording_hints : public metadb_hint_list {
public:
    void add_hint(const metadb_handle_ptr&, const file_info&, const tamberlyne_io::t_filestats2&, bool) override {}
    void add_hint_reader(const char*, input_info_reader*, tamberlyne_io::abort_callback&) override {}
    void on_done() override { ++done; }
    int done = 0;
};

class hint_metadb_io : public tam_testing::test_metadb_io {
public:
    // Hands out the same list on every call, so a job that asked for several would still add to
    // the one counter the test reads.
    service_ptr_t<metadb_hint_list> create_hint_list() override { return hints; }
    service_ptr_t<recording_hints> hints = new service_impl_t<recording_hints>();
};

// Counts the info reads; knows no format, as for files the program cannot
// read.
class counting_input_manager : public input_manager_v2 {
public:
    service_ptr open(const GUID&, tamberlyne_io::file_ptr, const char*, tamberlyne_io::abort_callback&,
                     GUID*) override {
        ++opens;
        throw tamberlyne_io::exception_io_unsupported_format();
    }
    void open_v2(service_ptr&, const GUID&, tamberlyne_io::file_ptr, const char* path, bool,
                 const service_ptr_t<event_logger>&, tamberlyne_io::abort_callback&, GUID*) override {
        ++opens;
        // Recorded before the throw, so a read that fails still leaves its path. Reads through
        // open() are counted but leave no path, and the growing-file test compares paths.
        paths.push_back(path);
        throw tamberlyne_io::exception_io_unsupported_format();
    }
    int opens = 0;
    std::vector<std::string> paths;
};

class recording_popup : public popup_message_service {
public:
    void show(const char* message, std::ptrdiff_t, const char* title, std::ptrdiff_t, unsigned icon) override {
        // Title, icon and message are joined into one string so a test can compare a whole popup
        // at once. The length arguments are ignored; both texts are read up to their terminating
        // null.
        shown.push_back(std::string(title) + "|" + std::to_string(icon) + "|" + message);
    }
    std::vector<std::string> shown;
};

// Starts nothing: it keeps the job and its launch arguments, and the test then calls run() itself
// on its own thread. Holding the job in a service pointer keeps it alive after the command has
// returned.
class recording_runner : public threaded_process {
public:
    bool run_modal(const service_ptr_t<threaded_process_callback>&, uint32_t, platform::window_handle, const char*,
                   std::size_t) override {
        return false;
    }
    bool run_modeless(const service_ptr_t<threaded_process_callback>& job_, uint32_t flags_,
                      platform::window_handle, const char* title_, std::size_t) override {
        job = job_;
        flags = flags_;
        title = title_;
        return true;
    }
    service_ptr_t<threaded_process_callback> job;
    uint32_t flags = 0;
    std::string title;
};

// Progress and item lines in the order the job reported them.
class recording_status : public threaded_process_status {
public:
    void report_progress(uint32_t value) override { events.push_back("progress " + std::to_string(value)); }
    void report_secondary_progress(uint32_t) override {}
    void show_item(const char*, std::size_t) override {}
    // Item lines go into the same vector as the progress values, which is what makes their
    // relative order testable.
    void show_item_path(const char* text, std::size_t) override { events.push_back(std::string("item ") + text); }
    void show_title(const char*, std::size_t) override {}
    void refresh_now() override {}
    bool paused() override { return false; }
    bool wait_while_paused() override { return true; }
    std::vector<std::string> events;
};

// Each test gets a fresh temporary folder and its own service registry, put in place of the global
// one for the length of the test. The recorders are both registered there and kept as typed
// members, so a test can drive a job and then read what the job did to them.
class OptimizeLayout : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/tam-optimize-XXXXXX";
        folder = ::mkdtemp(pattern);
        g_minimize_flags.clear();
        saved = g_core_api;
        saved_available = services_available.load();
        g_core_api = &api;
        services_available = true;
        api.add<tamberlyne_io::filesystem>(tamberlyne_io::local_filesystem_get());
        api.add<file_optimizer>(new service_impl_t<test_optimizer>());
        api.add<metadb_io>(io);
        api.add<popup_message_service>(popup);
        api.add<threaded_process>(runner);
        api.add<input_manager>(inputs);
    }
    void TearDown() override {
        // The globals go back first, before the api member is destroyed with the fixture;
        // otherwise g_core_api would be left pointing at a dead object.
        g_core_api = saved;
        services_available = saved_available;
        std::error_code ec;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
        // The error_code overloads keep a failed cleanup from throwing. A file made read-only by a
        // test is no obstacle, since deleting it needs write access to the folder, not to the
        // file.
        fs::remove_all(folder, ec);
    }

    // A file of that many bytes; returns its file:// path.
    std::string file(const std::string& name, std::size_t size) {
        std::ofstream(folder + "/" + name) << std::string(size, 'a');
        return "file://" + folder + "/" + name;
    }
    // Plays the part of the process runner synchronously: run(), then on_finish() with false for
    // "not aborted", then the report text. An exception from run() leaves before on_finish(), so
    // the abort test does these steps by hand.
    std::string run(std::vector<std::string> paths, recording_status& status, bool minimize = false) {
        service_ptr_t<optimize_layout_job> job = new service_impl_t<optimize_layout_job>(std::move(paths), minimize);
        tamberlyne_io::abort_callback_impl abort;
        job->run(status, abort);
        job->on_finish({}, false);
        return job->report();
    }

    std::string folder;
    tam_testing::test_core_api api;
    core_api_interface* saved = nullptr;
    bool saved_available = false;
    service_ptr_t<hint_metadb_io> io = new service_impl_t<hint_metadb_io>();
    service_ptr_t<recording_popup> popup = new service_impl_t<recording_popup>();
    service_ptr_t<recording_runner> runner = new service_impl_t<recording_runner>();
    service_ptr_t<counting_input_manager> inputs = new service_impl_t<counting_input_manager>();
    service_impl_single_t<optimize_layout_commands> commands_object;
    // Members are initialized in declaration order, so this reference has to stay below the object
    // it binds to.
    contextmenu_item_simple& commands = commands_object;
};

// Returns the flags of the command at that index: 0 means enabled, disabled_grayed means greyed.
// The check inside is EXPECT_TRUE because the ASSERT macros return without a value and do not
// compile in a function that returns one.
uint32_t display_flags(contextmenu_item& item, uint32_t index, const metadb_handle_list_t& tracks) {
    auto node = item.instantiate_item(index, tracks, contextmenu_caller::undefined);
    zcl::stringLite label;
    uint32_t flags = 0;
    EXPECT_TRUE(node->query_display(label, flags, tracks, contextmenu_caller::undefined));
    return flags;
}

// Keeps order and repeats, so passing {a, a} gives a job with two entries for one file.
metadb_handle_list_t tracks_of(const std::vector<std::string>& paths) {
    metadb_handle_list_t out;
    for (const auto& p : paths)
        out.add_item(sdk_test::make_handle(p.c_str(), 0));
    return out;
}

// The sets of 101 and 100 tracks sit on either side of the limit up to which the command asks the
// optimizers before it is shown.
TEST_F(OptimizeLayout, UnsupportedFilesAreListedAndTheTotalIsUnchanged) {
    std::vector<std::string> paths;
    for (int i = 0; i < 101; ++i)
        paths.push_back(file("t" + std::to_string(i) + ".xyz", 10));
    // More than 100 tracks: enabled without asking any optimizer.
    EXPECT_EQ(display_flags(commands, 0, tracks_of(paths)), 0u);
    // Up to 100 that no optimizer takes: greyed.
    const std::vector<std::string> hundred(paths.begin(), paths.begin() + 100);
    EXPECT_EQ(display_flags(commands, 0, tracks_of(hundred)), contextmenu_display_flags::disabled_grayed);
    EXPECT_EQ(display_flags(commands, 1, tracks_of({file("a.opt", 10)})), 0u);

    recording_status status;
    const std::string report = run(paths, status);
    std::string expected = "The following files are in unsupported formats or were not changed:\n";
    for (const auto& p : paths)
        expected += p + "\n";
    expected += "\nTotal file size did not change.\n\n";
    EXPECT_EQ(report, expected);
    EXPECT_EQ(io->hints->done, 1);
    ASSERT_EQ(popup->shown.size(), 1u);
    EXPECT_EQ(popup->shown[0], "Information|0|" + expected);
}

// The total is a net figure: the first file goes from 50 to 150 bytes (+100), the second from 400
// to 200 (-200), which leaves a decrease of 100. Growth brings a warning but still counts as
// processed.
TEST_F(OptimizeLayout, AGrowingFileIsProcessedWithAWarning) {
    const std::string grow = file("g.grow", 50);
    const std::string shrink = file("s.opt", 400);
    recording_status status;
    const std::string report = run({grow, shrink}, status);
    EXPECT_EQ(report, "Suspicious behavior: the file became larger instead of smaller.\n" + grow +
                          "\nOld size: 50 bytes, new size: 150 bytes\n\n"
                          "2 files processed.\n\n"
                          "Total file size decreased by 100 bytes.\n\n");
    // Each processed file is read again once; a failing read changes nothing.
    EXPECT_EQ(inputs->paths, (std::vector<std::string>{grow, shrink}));
}

TEST_F(OptimizeLayout, WhenEveryFileFailsOnlyTheFailuresAreReported) {
    const std::string bad = file("b.bad", 10);
    const std::string readonly = file("r.opt", 10);
    ::chmod((folder + "/r.opt").c_str(), 0444);
    const std::string missing = "file://" + folder + "/gone.opt";
    recording_status status;
    const std::string report = run({bad, readonly, missing}, status);
    const std::string display = folder + "/";
    // Position 0 means the report opens with this entry, with no heading or summary before it.
    EXPECT_EQ(report.find("Could not process file:\n" + display + "b.bad\nResult:\nBroken file\n\n"), 0u) << report;
    EXPECT_NE(report.find("Could not process file:\n" + display + "r.opt\nResult:\nFile is read-only\n\n"),
              std::string::npos)
        << report;
    // Only the text up to "Result:" is compared for the missing file, so its error message may
    // vary.
    EXPECT_NE(report.find("Could not process file:\n" + display + "gone.opt\nResult:\n"), std::string::npos)
        << report;
    EXPECT_EQ(report.find("processed"), std::string::npos);
    EXPECT_EQ(report.find("Total file size"), std::string::npos);
    EXPECT_EQ(report.find("unsupported"), std::string::npos);
    // The read-only file was left alone.
    EXPECT_EQ(fs::file_size(folder + "/r.opt"), 10u);
}

// Progress is reported after the item line and before the file is done, as index * 5000 / 4 here:
// the third file gives 2 * 5000 / 4 = 2500. The last value is therefore 3750, not 5000, and
// unsupported files take up a step like the others.
TEST_F(OptimizeLayout, ProgressReachesItsLastStepBeforeTheLastFile) {
    const std::vector<std::string> paths = {file("1.opt", 8), file("2.xyz", 8), file("3.opt", 8), file("4.xyz", 8)};
    recording_status status;
    run(paths, status);
    EXPECT_EQ(status.events,
              (std::vector<std::string>{"item " + paths[0], "progress 0", "item " + paths[1], "progress 1250",
                                        "item " + paths[2], "progress 2500", "item " + paths[3], "progress 3750"}));
}

TEST_F(OptimizeLayout, AnAbortEndsTheRunWithoutAReport) {
    service_ptr_t<optimize_layout_job> job =
        new service_impl_t<optimize_layout_job>(std::vector<std::string>{file("a.opt", 8)}, false);
    tamberlyne_io::abort_callback_impl abort;
    // Aborted before run() starts, so the file must keep its 8 bytes.
    abort.abort();
    recording_status status;
    EXPECT_THROW(job->run(status, abort), tamberlyne_io::exception_aborted);
    job->on_finish({}, true);
    EXPECT_EQ(io->hints->done, 1);
    EXPECT_TRUE(popup->shown.empty());
    EXPECT_EQ(fs::file_size(folder + "/a.opt"), 8u);
}

TEST_F(OptimizeLayout, TheCommandsStartAModelessJobInTheirMode) {
    const std::string a = file("a.opt", 40);
    EXPECT_EQ(commands.item_guid(0), optimize_layout_commands::command_plain);
    EXPECT_EQ(commands.item_guid(1), optimize_layout_commands::command_minimize);
    commands.execute_by_guid(1, GUID{}, tracks_of({a, a}), contextmenu_caller::undefined);
    // ASSERT, because the job is dereferenced below and a null one would crash the test program.
    ASSERT_TRUE(runner->job.is_valid());
    EXPECT_EQ(runner->flags, 21u);
    EXPECT_EQ(runner->title, "Optimizing files...");
    recording_status status;
    tamberlyne_io::abort_callback_impl abort;
    runner->job->run(status, abort);
    // A file listed twice is processed once per entry.
    EXPECT_EQ(g_minimize_flags, (std::vector<std::string>{"minimize", "minimize"}));
    // Two passes over the same file: 40 to 20 to 10 bytes.
    EXPECT_EQ(fs::file_size(folder + "/a.opt"), 10u);
}

} // namespace
