#include "player/properties/tests/support/imaging_env.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "player/core/config/config_store.h"
#include "player/properties/image_cache/image_cache.h"

extern char** environ;

namespace imaging_test {

int run(const std::vector<std::string>& argv, std::string* out) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    ::close(pipeFds[0]);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void make(const std::vector<std::string>& argv) {
    std::string joined;
    for (const std::string& a : argv)
        joined += a + " ";
    ASSERT_EQ(run(argv), 0) << joined;
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    writeFile(path, bytes.data(), bytes.size());
}

std::vector<std::string> listFolder(const std::string& path) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path, ec))
        names.push_back(entry.path().filename().string() + (entry.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
}

std::string flacPictureTypes(const std::string& path) {
    std::string out;
    run({"metaflac", "--list", "--block-type=PICTURE", path}, &out);
    // Picture types; the block type line reads "type: 6 (PICTURE)".
    std::vector<std::string> found;
    for (std::size_t at = 0; (at = out.find("  type: ", at)) != std::string::npos; ++at) {
        const std::string rest = out.substr(at + 8, out.find('\n', at) - at - 8);
        if (rest.find("(PICTURE)") == std::string::npos) found.push_back(rest.substr(0, rest.find(' ')));
    }
    std::sort(found.begin(), found.end());
    std::string types;
    for (const auto& t : found)
        types += t + ",";
    return types;
}

env::env()
    : api(service_factory_base::list_head()), console(new service_impl_t<sdk_test::recording_console>()),
      mainQueue(new service_impl_t<sdk_test::held_queue>()),
      pool(new service_impl_t<tam_testing::thread_per_run_pool>()),
      tasks(new service_impl_t<sdk_test::counting_task_manager>()) {
    char pattern[] = "/tmp/tam-imaging-XXXXXX";
    dir = ::mkdtemp(pattern);
    profile = dir + "/profile";
    std::filesystem::create_directories(profile);
    api.profile_path = profile;
    api.clear_class(console_sink::class_guid);
    api.add<console_sink>(service_ptr_t<console_sink>(console.get_ptr()));
    api.clear_class(main_thread_queue::class_guid);
    api.add<main_thread_queue>(service_ptr_t<main_thread_queue>(mainQueue.get_ptr()));
    api.clear_class(tlyn::cpuThreadPool::class_guid);
    api.add<tlyn::cpuThreadPool>(service_ptr_t<tlyn::cpuThreadPool>(pool.get_ptr()));
    api.clear_class(async_task_manager::class_guid);
    api.add<async_task_manager>(service_ptr_t<async_task_manager>(tasks.get_ptr()));
    config_store_impl::options options;
    options.folder = profile;
    options.poster = [](std::function<void()>) {};
    options.writeDelaySeconds = 60.0;
    auto store = std::make_shared<service_impl_single_t<config_store_impl>>(options);
    api.clear_class(tlyn::configStore::class_guid);
    api.add<tlyn::configStore>(service_ptr_t<tlyn::configStore>(store.get()));
    config = store;
    services_available = true;
    imaging::resetImageCacheCleanupForTests();
}

env::~env() {
    pool->join_all();
    mainQueue->run_all();
    // The registry lets go of the configuration store before it ends.
    api.clear_class(tlyn::configStore::class_guid);
    imaging::setImageCacheClockForTests({});
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace imaging_test
