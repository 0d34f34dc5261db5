// A stand-in for xdg-open, put first on PATH for the test's life: a script
// that records the arguments it was given and ends with a chosen exit code.
// Header only.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace core_test {

class FakeOpener {
public:
    explicit FakeOpener(int exit_code = 0) {
        char pattern[] = "/tmp/tam-opener-XXXXXX";
        folder = ::mkdtemp(pattern);
        record = folder + "/opened.txt";
        const std::string script = folder + "/xdg-open";
        // Each argument followed by "|": the record shows how many there were.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s|' \"$@\" > \"" << record << ".tmp\"\nmv \"" << record
                              << ".tmp\" \"" << record << "\"\nexit " << exit_code << "\n";
        ::chmod(script.c_str(), 0755);
        const char* path = std::getenv("PATH");
        saved_path = path ? path : "";
        ::setenv("PATH", (folder + ":" + saved_path).c_str(), 1);
    }
    ~FakeOpener() {
        ::setenv("PATH", saved_path.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    // What the opener was given, once it has run (empty when it has not run
    // within ten seconds).
    std::string opened() const {
        for (int i = 0; i < 1000 && !has_run(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(record);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool has_run() const { return std::filesystem::exists(record); }

    std::string folder, record, saved_path;
};

} // namespace core_test
