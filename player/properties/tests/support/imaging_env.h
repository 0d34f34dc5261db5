// The world the picture tests run in: a temporary folder with a profile in
// it, the real local file system and the picture services of this module
// through a test registry, and stand-ins for the core's console (lines
// kept), main-thread queue (run by the test), CPU pool (a thread per job)
// and background task counter, and a real configuration store in the
// profile for the settings the code reads. Pictures are made at test time by the
// command-line tools the test names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <memory>

#include "sdk/testing/test_core_api.h"
#include "sdk/testing/thread_per_run_pool.h"
#include "sdk/tests/support/sdk_test_services.h"

namespace imaging_test {

// Runs a program with its arguments (no shell); the exit status, with its
// standard output in *out when given.
int run(const std::vector<std::string>& argv, std::string* out = nullptr);
// Runs and fails the current test when the exit status is not 0.
void make(const std::vector<std::string>& argv);

std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const void* data, std::size_t size);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
// The names in a folder, sorted; sub-folders end in "/".
std::vector<std::string> listFolder(const std::string& path);
// The picture types of a FLAC file as metaflac lists them, sorted: "3,4,".
std::string flacPictureTypes(const std::string& path);

class env {
public:
    env();
    ~env();
    env(const env&) = delete;
    env& operator=(const env&) = delete;

    // The temporary folder (plain path) and the profile inside it.
    std::string dir;
    std::string profile;
    // profile + "/ImageCache".
    std::string cacheDir() const { return profile + "/ImageCache"; }

    tam_testing::scoped_test_core_api api;
    service_ptr_t<sdk_test::recording_console> console;
    service_ptr_t<sdk_test::held_queue> mainQueue;
    service_ptr_t<tam_testing::thread_per_run_pool> pool;
    service_ptr_t<sdk_test::counting_task_manager> tasks;
    std::shared_ptr<void> config; // the configuration store
};

} // namespace imaging_test
