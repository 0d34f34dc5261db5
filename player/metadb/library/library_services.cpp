// The library's registrations: the library manager service, its start-up and
// shut-down as the program drives them, the reset that the configuration
// reset triggers, and the exit clean-up of content stores no folder uses.
#include <set>

#include "foundation/zcl/utf8.h"
#include "player/core/services/serializer.h"
#include "player/metadb/library/library_config.h"
#include "player/metadb/library/library_manager_impl.h"
#include "sdk/config/config_io.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/exceptions.h"
#include "sdk/service/initquit.h"
#include "sdk/threads/async_task_manager.h"

using namespace tamberlyne_io;

namespace tlyn_library {

namespace {

class library_manager_factory final : public service_factory_base {
public:
    library_manager_factory() : service_factory_base(library_manager::class_guid) {}
    void instance_create(service_ptr& out) override {
        out = static_cast<service_base*>(library_manager_impl::instance());
    }
};

library_manager_factory g_library_manager_factory;

class library_lifetime : public library_manager_lifetime {
public:
    bool config_load() override { return library_config_load(); }
    void init() override { library_manager_impl::get_impl().init(); }
    void start() override { library_manager_impl::get_impl().start(); }
    void shutdown() override { library_manager_impl::get_impl().shutdown(); }
};

service_factory_single_t<library_lifetime> g_lifetime_factory;

class library_status : public library_manager_status {
public:
    bool is_busy() override { return library_manager_impl::get_impl().is_busy(); }
};

service_factory_single_t<library_status> g_status_factory;

// The program's global abort token: set when shut-down begins.
abort_callback& global_abort() {
    service_ptr_t<async_task_manager> tasks;
    if (std_api_try_get(tasks)) return tasks->get_shutdown_abort();
    return g_abort_dummy;
}

// Resetting the configuration also forgets the library: its folders, its
// configuration and every content store.
class library_reset : public config_io_service_v3 {
public:
    void read() override {}
    void reset_to(filesystem* fs) override {
        if (!fs) throw exception_io_no_handler_for_path();
        library_manager_impl::get_impl().reset(*fs, global_abort());
    }
    void write_to(filesystem*) override {}
    void quicksave_to(filesystem*) override {}
};

service_factory_single_t<library_reset, config_io_service> g_reset_factory;

// Compares content-store names as the clean-up does: ASCII case ignored.
struct name_less {
    bool operator()(const std::string& a, const std::string& b) const {
        return zcl::strcmp_nocase_ascii(a.c_str(), b.c_str()) < 0;
    }
};

class cleanup : public initquit {
public:
    void on_quit() override {
        if (!library_config_loaded()) return;
        std::set<std::string, name_less> names;
        {
            std::shared_lock lock(library_config_lock());
            for (const library_folder_setting& folder : library_config().folders)
                names.insert(library_content_store_name(folder.path.c_str()));
        }
        const std::string root = library_profile_folder();
        tlyn::sharedSerializer().addTask([root, names = std::move(names)] {
            try {
                filesystem::ptr fs = filesystem::g_get_interface_checked(root.c_str());
                std::vector<std::string> stale;
                filesystem::g_list(
                    fs.get_ptr(), root.c_str(),
                    [&](const char* path, const t_filestats2& stats) {
                        if (!stats.is_folder()) return;
                        const zcl::stringLite name = filesystem::g_get_file_name(fs.get_ptr(), path);
                        if (names.count(name.c_str()) == 0) stale.emplace_back(path);
                    },
                    listMode_folders | listMode_hidden, g_abort_dummy);
                for (const std::string& path : stale)
                    fs->remove_object_recur(path.c_str(), g_abort_dummy);
            } catch (const std::exception&) {
                // Stale stores only cost space; the next quit tries again.
            }
        });
    }
};

service_factory_single_t<cleanup> g_cleanup_factory;

} // namespace

} // namespace tlyn_library
