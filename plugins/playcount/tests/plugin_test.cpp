// The built plug-in as the player loads it from a components folder: the
// services it registers, its identity, and the check of its file name.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/zcl/format.h"
#include "platform/shared/crash_info.h"
#include "player/metadb/tests/support/metadb_test_env.h"
#include "plugins/playcount/services.h"
#include "sdk/service/component.h"
#include "sdk/testing/test_core_api.h"
#include "sdk/ui/mainmenu.h"

namespace {

// Loads the built module from a fresh folder under a chosen file name and looks at it through its
// exported entry point. loaded_copy copies and opens the file and asks for the component's client;
// the tests then walk the client's linked list of service factories, create services from it and
// compare what they report. The file name matters because the installation check compares it with
// the expected one. The last test calls that check directly and reads the crash log it leaves.
const std::string built = std::string(TAM_TEST_BINARY_DIR) + "/bin/components/tam_playcount.so";

// The module copied into a folder of its own under name, loaded there.
struct loaded_copy {
    // The path holds a slash, so dlopen takes this very file and does no search. RTLD_NOW makes an
    // unresolved function fail here and not in the middle of a test. On failure module or client
    // stays null, and a test has to check client before services() follows it. The entry receives
    // the address of api, so this object must stay in place while the client is in use.
    loaded_copy(const std::string& folder, const std::string& name) {
        std::filesystem::create_directories(folder);
        path = folder + "/" + name;
        std::filesystem::copy_file(built, path, std::filesystem::copy_options::overwrite_existing);
        module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) return;
        auto entry = reinterpret_cast<tamberlyne_get_interface_t>(::dlsym(module, TAM_COMPONENT_ENTRY_NAME));
        if (entry) client = entry(&api, module);
    }
    // The services of the class, created.
    std::vector<service_ptr> services(const GUID& cls) {
        std::vector<service_ptr> out;
        for (service_factory_base* f = client->get_service_list(); f; f = f->get_next())
            if (f->get_class_guid() == cls) {
                service_ptr s;
                f->instance_create(s);
                out.push_back(s);
            }
        return out;
    }

    std::string path;
    void* module = nullptr;
    tam_testing::test_core_api api;
    component_client* client = nullptr;
};

std::string scratch() {
    return metadb_test::unique_path("components").substr(std::string("file://").size());
}

TEST(PlaycountPlugin, RegistersTheSheetAndItsIdentity) {
    loaded_copy copy(scratch(), "tam_playcount.so");
    ASSERT_NE(copy.module, nullptr) << ::dlerror();
    ASSERT_NE(copy.client, nullptr);

    std::map<std::string, int> registered;
    for (service_factory_base* f = copy.client->get_service_list(); f; f = f->get_next())
        ++registered[zcl::guid_to_text(f->get_class_guid()).c_str()];
    // The maps are compared whole, so a missing class, an extra class and a wrong count all fail.
    // Adding or removing a service means changing its number here.
    const std::map<std::string, int> sheet = {
        {"AF51C159-6326-4DA5-90B0-F11F9964CC2E", 2}, // index registration, library scan
        {"97215C5E-7228-4237-B52C-A2B5504EF726", 1}, // play collector
        {"9A08B50F-E8C6-40C0-88C3-7530CF2C3115", 1}, // library callback
        {"C81865AF-1DA2-4361-9288-ACF78389E19C", 1}, // tag-edit callback
        {"5923FA2A-504B-4022-B286-00227538455E", 1}, // title-formatting fields
        {"7E84602E-DC49-4047-AAEE-63718BBC5A1F", 2}, // settings branch and checkbox
        {"113773C4-B387-4B48-8BDF-AB58BC6CE538", 3}, // the three start-up imports
        {"0639283E-3004-4E5C-B1B3-6DFF08A79284", 1}, // installation check
        {"1C0802F7-CF24-49EF-B914-8B9866F19779", 3}, // context-menu items
        {"9DCFC219-0779-4669-98C1-836DF607C5D4", 3}, // their groups
        {"21656AB9-0255-4F8C-8FB9-1A7748BCE93A", 1}, // main-menu popup
        {"35077B8C-6E70-47BA-B9DD-D51500E12F2E", 1}, // main-menu commands
        {"4E75E324-DE05-4BD8-81E5-9FF73AD373DC", 1}, // columns
        {"EFCDD365-81FC-4C82-961C-A2B5761AF8B7", 1}, // Properties rows
        {"10BB3EBD-DDF7-4975-A3CC-23084829453E", 1}, // identity
    };
    EXPECT_EQ(registered, sheet);

    // The main-menu group is the popup, answering both group classes.
    std::vector<service_ptr> groups = copy.services(mainmenu_group::class_guid);
    ASSERT_EQ(groups.size(), 1u);
    service_ptr_t<mainmenu_group_popup> popup;
    ASSERT_TRUE(groups[0]->service_query_t(popup));
    EXPECT_EQ(zcl::guid_to_text(popup->group_guid()),
              zcl::stringLite("A2260154-F88C-4FE3-8872-AABA85A63C1E"));
    EXPECT_EQ(zcl::guid_to_text(popup->parent_group()),
              zcl::stringLite("15D22753-9D30-4929-AA14-5124016F7E68"));
    zcl::stringLite text;
    popup->display_name(text);
    EXPECT_STREQ(text.c_str(), "Playback Statistics");

    std::vector<service_ptr> versions = copy.services(componentversion::class_guid);
    ASSERT_EQ(versions.size(), 1u);
    service_ptr_t<componentversion> version;
    ASSERT_TRUE(versions[0]->service_query_t(version));
    version->get_component_name(text);
    EXPECT_STREQ(text.c_str(), "Playback Statistics");
    version->get_component_version(text);
    // The version is compared as fixed text, so raising the plug-in's version means changing this
    // line too.
    EXPECT_STREQ(text.c_str(), "3.1.10");
    version->get_about_message(text);
    EXPECT_STREQ(text.c_str(), "Collects playback statistics of music.");
}

TEST(PlaycountPlugin, InstallationCheckComparesItsOwnFileNameExactly) {
    // A change of case, another extension and one extra character must all be refused. The wrongly
    // named copies still load and return a client, so it is the check that rejects the name and
    // not the loader.
    const std::vector<std::pair<std::string, bool>> names = {{"tam_playcount.so", true},
                                                             {"Tam_playcount.so", false},
                                                             {"tam_playcount.dll", false},
                                                             {"tam_playcount2.so", false}};
    for (const auto& [name, correct] : names) {
        loaded_copy copy(scratch(), name);
        ASSERT_NE(copy.client, nullptr) << name;
        std::vector<service_ptr> validators = copy.services(component_installation_validator::class_guid);
        ASSERT_EQ(validators.size(), 1u);
        service_ptr_t<component_installation_validator> validator;
        ASSERT_TRUE(validators[0]->service_query_t(validator));
        EXPECT_EQ(validator->is_installed_correctly(), correct) << name;
    }
}

TEST(PlaycountPlugin, AWrongNameLeavesTheCrashLogEvent) {
    const std::string log = scratch() + "/crash.log";
    std::filesystem::create_directories(std::filesystem::path(log).parent_path());
    // The log path is shared by the whole process, so it is copied before it changes; an empty one
    // is put back as null.
    const std::string before = uPrintCrashInfo_GetLogPath();
    ASSERT_TRUE(uPrintCrashInfo_SetLogPath(log.c_str()));
    EXPECT_TRUE(playcount::installed_file_name_check("tam_playcount.so"));
    EXPECT_FALSE(playcount::installed_file_name_check("TAM_PLAYCOUNT.so"));
    // Restored before the log is read and checked, so that later code in the process does not go
    // on logging into the scratch folder.
    uPrintCrashInfo_SetLogPath(before.empty() ? nullptr : before.c_str());
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    // The event names the expected file first and the actual one second. The matching name was
    // checked as well and must leave no such line.
    EXPECT_NE(s.str().find("tam_playcount.so >> TAM_PLAYCOUNT.so\n"), std::string::npos) << s.str();
    EXPECT_EQ(s.str().find("tam_playcount.so >> tam_playcount.so"), std::string::npos);
}

} // namespace
