// The desktop's start leaves the environment as the program settled it: the
// fonts and the preload run on threads of their own while GTK starts, and
// a change of the environment then can move it under another thread's
// getenv. Each child starts the backend with such threads reading the
// environment all along; the variables' setters of this program count every
// change made while more than one thread runs.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/gtk_backend.h"

extern char** environ;

namespace {

std::atomic<int> g_changes_beside_threads{0};
// The names changed while other threads ran, for the failure's message.
char g_changed_names[512];

int thread_count() {
    int count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(tasks))
            if (entry->d_name[0] != '.') ++count;
        ::closedir(tasks);
    }
    return count;
}

void note_change(const char* name) {
    if (thread_count() <= 1) return;
    ++g_changes_beside_threads;
    const std::size_t used = std::strlen(g_changed_names);
    std::snprintf(g_changed_names + used, sizeof g_changed_names - used, " %s", name ? name : "(null)");
}

template <class F> F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// Reads the whole environment without end, as the font library's and the
// toolkit's threads do at their start.
void read_environment(const std::atomic<bool>& stop, std::atomic<std::size_t>& sink) {
    while (!stop.load(std::memory_order_relaxed)) {
        std::size_t n = 0;
        for (char** entry = environ; *entry != nullptr; ++entry)
            n += std::strlen(*entry);
        if (const char* home = std::getenv("HOME")) n += std::strlen(home);
        sink.fetch_add(n, std::memory_order_relaxed);
    }
}

} // namespace

extern "C" {

int setenv(const char* name, const char* value, int overwrite) {
    note_change(name);
    return next<int (*)(const char*, const char*, int)>("setenv")(name, value, overwrite);
}

int unsetenv(const char* name) {
    // Taking out a name that is not there changes nothing.
    if (name && std::getenv(name)) note_change(name);
    return next<int (*)(const char*)>("unsetenv")(name);
}

int putenv(char* text) {
    note_change(text);
    return next<int (*)(char*)>("putenv")(text);
}

} // extern "C"

// Run by the test below, many times, each in a process of its own.
TEST(StartEnvironment, DISABLED_Child) {
    // As the program does while it has one thread.
    ui::gtk::settle_environment();
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> sink{0};
    std::thread reader([&] { read_environment(stop, sink); });
    std::vector<std::thread> beside;
    {
        platform::message_loop loop;
        std::string error;
        std::unique_ptr<ui::backend> b = ui::gtk::open_backend(error, [&] {
            // As the preload does: work of its own that reads the environment.
            beside.emplace_back([&] { read_environment(stop, sink); });
        });
        ASSERT_TRUE(b) << error;
    }
    stop = true;
    reader.join();
    for (std::thread& t : beside)
        t.join();
    std::printf("changes beside threads: %d\n", g_changes_beside_threads.load());
    if (g_changed_names[0] != 0) std::printf("changed:%s\n", g_changed_names);
    std::fflush(stdout);
}

TEST(StartEnvironment, TheDesktopStartsTwoHundredTimesBesideReadersAndNeverChangesTheEnvironment) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    // Started from a desktop's launcher: the toolkit takes the start-up
    // notice's name out of the environment unless the program has.
    const std::string command = std::string("DESKTOP_STARTUP_ID=tamberlyne-start_TIME0 '") + self +
                                "' --gtest_also_run_disabled_tests --gtest_filter=StartEnvironment.DISABLED_Child 2>&1";
    constexpr int runs = 200;
    constexpr int at_once = 8;
    int started = 0;
    int passed = 0;
    while (started < runs) {
        std::vector<FILE*> children;
        for (int i = 0; i < at_once && started < runs; ++i, ++started)
            children.push_back(::popen(command.c_str(), "r"));
        for (FILE* child : children) {
            ASSERT_NE(child, nullptr);
            std::string said;
            char line[512];
            while (std::fgets(line, sizeof line, child))
                said += line;
            const int status = ::pclose(child);
            const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                               said.find("changes beside threads: 0\n") != std::string::npos;
            ASSERT_TRUE(clean) << "start " << passed + 1 << " of " << runs << " failed:\n" << said;
            ++passed;
        }
    }
    EXPECT_EQ(passed, runs);
}
