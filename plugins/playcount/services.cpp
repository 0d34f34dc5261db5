// The services of the play-statistics component.
#include <dlfcn.h>

#include <string>

#include "platform/shared/crash_info.h"
#include "plugins/playcount/services.h"
#include "plugins/playcount/stats_fields.h"
#include "plugins/playcount/stats_index.h"
#include "sdk/service/component.h"

namespace {

// Stage 10 comes before the configuration is read and before anything can
// ask for a record.
class index_registration : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override {
        if (stage == 10) playcount::init_my_index();
    }
};

service_factory_single_t<index_registration> g_index_registration;
service_factory_single_t<playcount::stats_field_provider> g_stats_fields;

} // namespace

namespace playcount {

// The installation check: the file this code was loaded from must carry
// exactly the expected name; Linux names differ by letter case, so case
// counts.
bool playcount_installation_validator::is_installed_correctly() {
    Dl_info info{};
    std::string name;
    if (::dladdr(reinterpret_cast<void*>(&installed_file_name_check), &info) && info.dli_fname) {
        const std::string path = info.dli_fname;
        name = path.substr(path.find_last_of('/') + 1);
    }
    return installed_file_name_check(name);
}

bool installed_file_name_check(const std::string& actual) {
    if (actual == expected_file_name) return true;
    const std::string event =
        std::string("Component found under a changed file name: ") + expected_file_name + " >> " + actual;
    uPrintCrashInfo_OnEvent(event.c_str(), -1);
    return false;
}

namespace {
service_factory_single_t<playcount_installation_validator, component_installation_validator> g_validator;
} // namespace

} // namespace playcount
