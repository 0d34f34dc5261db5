// The UPnP plug-in: the built module loaded as the component loader loads
// it, its settings in a real configuration store in a temporary profile,
// the renderer identity across two runs, and the device list over
// descriptions handed to its discovery.
#include "plugins/upnp/output/output_devices.h"
#include "plugins/upnp/output/renderer_identity.h"
#include "plugins/upnp/output/upnp_settings.h"
#include "plugins/upnp/registrations.h"
#include "plugins/upnp/upnplib/ssdp_message.h"

#include "foundation/kv/abort.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "foundation/kv/text.h"
#include "foundation/zcl/format.h"
#include "player/core/config/config_store.h"
#include "player/core/services/md5_hasher.h"
#include "plugins/upnp/output/tests/support/fake_renderer.h"
#include "plugins/upnp/upnplib/tests/support/netns.h"
#include "plugins/upnp/upnplib/tests/support/offline_discovery.h"
#include "sdk/playback/output_exceptions.h"
#include "sdk/playback/play_callback.h"
#include "sdk/preferences_page.h"
#include "sdk/service/component.h"
#include "sdk/service/initquit.h"
#include "sdk/testing/captured_console.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/test_core_api.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

namespace {

using namespace tlyn::UPnP;
using KV::UPnP::deviceInfo;
using KV::UPnP::deviceMap;

// A core with a configuration store in a temporary profile, the MD5 hasher,
// a console that keeps its lines and a main-thread queue the test drains.
struct upnpCore {
    // An empty profile means the core's own temporary folder, the case in which a test can reach
    // the profile through core.folder. A named profile lets another process, or a later core, open
    // the same store.
    explicit upnpCore(const std::string& profile = {}) {
        api.profile_path = profile.empty() ? folder.path() : profile;
        config_store_impl::options opts;
        opts.folder = api.profile_path;
        store = new service_impl_t<config_store_impl>(opts);
        api.add<tlyn::configStore>(service_ptr_t<tlyn::configStore>(store.get_ptr()));
        api.add<md5_hasher>(service_ptr_t<md5_hasher>(&md5));
        api.add<console_sink>(service_ptr_t<console_sink>(&console));
        api.add<main_thread_queue>(service_ptr_t<main_thread_queue>(&queue));
    }
    // The body runs while all the members still exist, so the discovery and the log follower stop
    // before the store, the queue and the console they work with go away.
    ~upnpCore() {
        // As the plug-in's quit does.
        stopRendererDiscovery();
        stopFollowingLogging();
        // The tests' factories capture test locals by reference. Those locals are declared after
        // the core and are already gone here, so the factory is dropped before anything can call
        // it again.
        setDiscoveryFactory({});
        store->flushPendingWrites();
    }

    // Declared first and so destroyed last: the store and the core are released before the folder
    // that holds their files.
    kvtest::tempFolder folder;
    // Before the core, which holds references to them.
    service_impl_single_t<tam_testing::captured_console> console;
    // Work posted to the main thread waits here until a test calls run_all, so a test can check
    // the state both before and after a notice is delivered.
    service_impl_single_t<tam_testing::held_queue> queue;
    service_impl_single_t<md5_hasher_impl> md5;
    tam_testing::test_core_api api;
    tam_testing::core_api_scope scope{api};
    // The core holds its own reference to the store. This typed one is for the tests and for the
    // flush in the destructor.
    service_ptr_t<config_store_impl> store;
};

// Builds a parsed description by hand, so no test needs a server for it. The URLs of each service
// are the description URL with a suffix, and the device type is MediaRenderer even when the
// services are OpenHome ones.
std::shared_ptr<deviceInfo> device(const std::string& url, const std::string& name,
                                   const std::vector<std::string>& services) {
    auto d = std::make_shared<deviceInfo>();
    d->descriptionURL = url;
    d->fields = {{"friendlyName", name}, {"deviceType", "urn:schemas-upnp-org:device:MediaRenderer:1"}};
    for (const std::string& type : services)
        d->services.push_back({url + "/scpd", url + "/ctl", url + "/evt", type});
    return d;
}

// The smallest AVTransport set that counts as usable: the classification test shows that
// AVTransport without ConnectionManager is refused.
const std::vector<std::string> avTransport = {"urn:schemas-upnp-org:service:AVTransport:1",
                                              "urn:schemas-upnp-org:service:ConnectionManager:1"};
// All three are needed for a usable OpenHome renderer: Playlist and Volume without Time are
// refused in the classification test.
const std::vector<std::string> openHome = {"urn:av-openhome-org:service:Playlist:1",
                                           "urn:av-openhome-org:service:Volume:1",
                                           "urn:av-openhome-org:service:Time:1"};

// Works out the expected GUID outside the C++ code, so an error in the plug-in's hashing or byte
// order can't hide in both sides. bytes_le reads the first three GUID fields as little-endian: a
// digest starting 01 02 03 04 prints as 04030201. The text is placed between single quotes in a
// shell command and must not contain one.
std::string pythonGuidOf(const std::string& text) {
    const std::string command =
        "python3 -c 'import hashlib,uuid,sys; "
        "print(str(uuid.UUID(bytes_le=hashlib.md5(sys.argv[1].encode()).digest())).upper())' '" +
        text + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    // A printed GUID is 36 characters and a newline, so 63 bytes are enough. The last byte stays
    // zero.
    char buffer[64] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
    ::pclose(pipe);
    std::string out(buffer, n);
    // print ends its line with a newline, which the GUID text being compared doesn't have.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// ---- the module as the player loads it --------------------------------------

// The FLAC encoder is the stream's, opened when a renderer is first sent
// FLAC: loading the module maps no libFLAC.
TEST(UpnpModule, LoadingItMapsNoLibflac) {
    const std::string path = std::string(TAM_TEST_BINARY_DIR) + "/bin/components/tam_out_upnp.so";
    // RTLD_NOW resolves the module's functions at once, so a missing symbol fails here with a
    // dlerror text and not later in the middle of a call. RTLD_LOCAL keeps the module's symbols
    // out of the lookup for other libraries.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    std::ifstream in("/proc/self/maps");
    const std::string maps((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Shows that the maps text really lists the module. Without this, the missing libFLAC below
    // could just mean that the file was not read.
    EXPECT_NE(maps.find("/tam_out_upnp.so"), std::string::npos);
    // The search text has no version suffix, so it also matches a name such as libFLAC.so.12. The
    // whole process is searched, so the test program must not load libFLAC either.
    EXPECT_EQ(maps.find("/libFLAC.so"), std::string::npos);
}

TEST(UpnpModule, LoadsAndRegistersTheSheet) {
    const std::string path = std::string(TAM_TEST_BINARY_DIR) + "/bin/components/tam_out_upnp.so";
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    // The entry point is the one symbol looked up by name. The services are then reached through
    // the client it returns.
    auto entry = reinterpret_cast<tamberlyne_get_interface_t>(::dlsym(module, TAM_COMPONENT_ENTRY_NAME));
    ASSERT_NE(entry, nullptr);
    tam_testing::test_core_api api;
    component_client* client = entry(&api, module);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->get_version(), 81);

    // The list runs from the last registered factory to the first.
    std::vector<GUID> classes;
    // One slot for each class. initquit and preferences_page are registered twice and share a
    // slot, which is why the page checks below create their objects again from the factories.
    std::map<GUID, service_ptr, zcl::guid_less> objects;
    for (service_factory_base* f = client->get_service_list(); f; f = f->get_next()) {
        // Inserting at the front turns the last-to-first walk back into registration order, the
        // order in which the expected list is written.
        classes.insert(classes.begin(), f->get_class_guid());
        f->instance_create(objects[f->get_class_guid()]);
    }
    // The comparison covers order and repeats: a factory added, dropped or moved changes the list
    // and fails the test.
    const std::vector<GUID> sheet = {
        output_entry::class_guid,         initquit::class_guid,
        componentversion::class_guid,     component_installation_validator::class_guid,
        preferences_branch::class_guid,   preferences_page::class_guid,
        preferences_page::class_guid,     play_callback_static::class_guid,
        initquit::class_guid};
    EXPECT_EQ(classes, sheet);

    // The "UPnP" branch and its two pages, which are made only through
    // instantiate.
    service_ptr_t<preferences_branch_v2> branch;
    ASSERT_TRUE(objects[preferences_branch::class_guid]->service_query_t(branch));
    EXPECT_STREQ(branch->get_name(), "UPnP");
    EXPECT_STREQ(zcl::guid_to_text(branch->get_guid()).c_str(), "ACD6CF38-BDAA-45FB-9F7F-4F9A917B01BA");
    EXPECT_STREQ(zcl::guid_to_text(branch->get_parent_guid()).c_str(), "8FE09CEB-8EF3-4E30-A5D8-12EC55B37A8D");
    std::vector<std::string> pages;
    for (service_factory_base* f = client->get_service_list(); f; f = f->get_next()) {
        if (!(f->get_class_guid() == preferences_page::class_guid)) continue;
        service_ptr object;
        f->instance_create(object);
        service_ptr_t<preferences_page_v3> page;
        ASSERT_TRUE(object->service_query_t(page));
        // The pages hang under the branch by its GUID, so a change to the branch's GUID has to be
        // made in the pages as well.
        EXPECT_TRUE(page->get_parent_guid() == branch->get_guid());
        EXPECT_FALSE(page->reset_query());
        EXPECT_EQ(page->get_sort_priority(), 0.0);
        pages.insert(pages.begin(), std::string(page->get_name()) + " " + zcl::guid_to_text(page->get_guid()).c_str());
    }
    EXPECT_EQ(pages, (std::vector<std::string>{"Stream to device ADAC7195-7A79-42C1-A0DA-CD0D8A1ABF2E",
                                               "Remote control D32A9390-585A-4E79-A617-3289EB938049"}));

    service_ptr_t<output_entry_v4> output;
    ASSERT_TRUE(objects[output_entry::class_guid]->service_query_t(output));
    EXPECT_EQ(zcl::guid_to_text(output->get_guid()), zcl::stringLite("9900B4F6-8431-4B0A-9556-A7FCB95B7403"));
    EXPECT_STREQ(output->get_name(), "UPnP");
    EXPECT_EQ(output->get_config_flags(), 35u);
    const std::vector<std::pair<const char*, uint32_t>> properties = {
        {"39FBF29B-B095-41D7-8969-58B2B64555CF", 16},
        {"56B5F87D-CDFD-4F36-BEF5-F7D187FC1B69", 32},
        {"A4A263B8-12E9-4A20-AC4C-AEDA004D8053", 1},
        {"A4A263B8-12E9-4A20-AC4C-AEDA004D8054", 0}};
    // The null GUID names no device, so these answers are given for the output type before any
    // renderer is known.
    for (const auto& [text, value] : properties)
        EXPECT_EQ(output->query_device_property(zcl::guid_null, zcl::text_to_guid(text), 0, 0, 0), value)
            << text;

    service_ptr_t<componentversion> version;
    ASSERT_TRUE(objects[componentversion::class_guid]->service_query_t(version));
    service_ptr_t<component_installation_validator> validator;
    ASSERT_TRUE(objects[component_installation_validator::class_guid]->service_query_t(validator));
    zcl::stringLite text;
    version->get_component_name(text);
    EXPECT_STREQ(text.c_str(), "ZEvO Ruvoz");
    version->get_component_version(text);
    EXPECT_STREQ(text.c_str(), "2.25.10");
    version->get_about_message(text);
    EXPECT_STREQ(text.c_str(), "");

    // The accepted name is exact: the case of the letters, the extension and an added digit each
    // make it wrong. The directory doesn't matter, with either kind of slash.
    const std::vector<std::pair<std::string, bool>> names = {{"/opt/t/components/tam_out_upnp.so", true},
                                                             {"C:\\t\\tam_out_upnp.so", true},
                                                             {"/opt/t/components/TAM_out_upnp.so", false},
                                                             {"/opt/t/components/tam_out_upnp.dll", false},
                                                             {"/opt/t/components/tam_out_upnp2.so", false}};
    kvtest::tempFolder logs;
    for (const auto& [file, correct] : names) {
        // Cuts after the last slash of either kind, so "C:\t\tam_out_upnp.so" gives
        // "tam_out_upnp.so" on this platform too.
        const std::string name = file.substr(file.find_last_of("/\\") + 1);
        // The path is replaced on the same client in each round, and the validator and version
        // objects made earlier must answer for the new one.
        client->set_library_path(file.c_str(), name.c_str());
        // A wrong name leaves one crash-log line; with no log file set up the
        // line goes to standard error, which is caught here.
        std::fflush(stderr);
        // The descriptor itself is swapped, not the stderr stream, so the line is caught however
        // the module writes it. The copy is what restores standard error afterwards.
        const int saved = ::dup(2);
        const std::string caught = logs / "stderr.txt";
        // Mode "w" empties the file in each round, so a line from an earlier wrong name can't be
        // taken for one from this name.
        FILE* sink = std::fopen(caught.c_str(), "w");
        ::dup2(::fileno(sink), 2);
        EXPECT_EQ(validator->is_installed_correctly(), correct) << file;
        // Flushed before the descriptor is put back. Text still in the buffer would otherwise go
        // to the real standard error and be missing from the file.
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        std::fclose(sink);
        std::ifstream in(caught);
        const std::string event(std::istreambuf_iterator<char>(in), {});
        EXPECT_EQ(event, correct ? "" : "Component found under a changed file name: tam_out_upnp.so >> " + name + "\n")
            << file;
        version->get_file_name(text);
        EXPECT_EQ(std::string(text.c_str()), name);
    }
    // Only the entry leaves the module.
    EXPECT_EQ(::dlsym(module, "_ZN4tlyn4UPnP17listOutputDevicesEv"), nullptr);
}

// ---- settings, logging and identity -----------------------------------------

TEST(UpnpSettings, ConsoleLoggingFollowsTheStoreAndWaitsForServices) {
    upnpCore core;
    module_component_client_get(TAM_COMPONENT_IS_DEBUG).services_init(true);
    EXPECT_FALSE(loggingEnabled());
    log("hidden while off");
    // Writing the setting changes nothing at once: the notice waits in the held queue, and logging
    // is on after run_all.
    core.store->setConfigInt(keyConsoleLogging, 1);
    core.queue.run_all(); // the store's change notice
    EXPECT_TRUE(loggingEnabled());
    log("now shown");
    // The exact list also proves that the line logged while the setting was off was dropped and
    // not kept for later.
    EXPECT_EQ(core.console.take(), std::vector<std::string>{"[UPnP] now shown"});
    // Nothing reaches the console while the services are not running.
    module_component_client_get(TAM_COMPONENT_IS_DEBUG).services_init(false);
    // The setting is still 1 here, so the state of the services alone keeps this line from the
    // console.
    log("before services");
    EXPECT_TRUE(core.console.take().empty());
    module_component_client_get(TAM_COMPONENT_IS_DEBUG).services_init(true);
    core.store->setConfigInt(keyConsoleLogging, 0);
    core.queue.run_all();
    EXPECT_FALSE(loggingEnabled());
}

// Run as a child of the next test, in the profile it names: writes the UDN
// it gets into the profile.
TEST(UpnpIdentityChild, DISABLED_WritesTheUDN) {
    const char* profile = std::getenv("TAM_UPNP_PROFILE");
    // The DISABLED_ prefix keeps this out of ordinary runs. If it is started by hand without the
    // variable, it stops here and writes to no profile.
    ASSERT_NE(profile, nullptr);
    // The destructor flushes the store at the end of the test, so an identity made here is on disk
    // before the parent starts the next child.
    upnpCore core(profile);
    std::ofstream(std::string(profile) + "/udn.txt") << rendererUDN();
}

TEST(UpnpIdentity, FirstRunStoresAGuidThatLaterRunsReuse) {
    kvtest::tempFolder profile;
    char self[4096];
    // readlink writes no terminating zero. One byte is held back for the zero added below.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    self[length] = 0;
    // Each run is a new process, so the second can know the first one's identity only through the
    // profile. The lambda returns what the child wrote to udn.txt.
    const auto run = [&] {
        EXPECT_EQ(upnptest::runProgram({self, "--gtest_also_run_disabled_tests",
                                        "--gtest_filter=UpnpIdentityChild.DISABLED_WritesTheUDN"},
                                       {"TAM_UPNP_PROFILE=" + profile.path()}),
                  0);
        std::ifstream in(profile / "udn.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string first = run();
    // Five characters for "uuid:" and 36 for the GUID, which is 32 hex digits and four hyphens.
    // The size is asserted first because the substr calls below rely on it.
    ASSERT_EQ(first.size(), 5u + 36u) << first;
    EXPECT_EQ(first.substr(0, 5), "uuid:");
    // Lower-case digits are refused: the text is stored and compared as it stands, and the
    // accepted form is upper case.
    for (char c : first.substr(5))
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '-') << first;
    EXPECT_EQ(run(), first);

    upnpCore core(profile.path());
    // The store keeps the bare GUID, and "uuid:" is put in front when the UDN is made.
    EXPECT_EQ("uuid:" + core.store->getConfigStringText(keyRendererUSN), first);
}

TEST(UpnpIdentity, OwnRendererIsRecognised) {
    upnpCore core;
    const std::string udn = rendererUDN();
    // A USN is the player's own if it is the UDN itself or the UDN followed by "::" and more. A
    // single colon or a UDN one character short doesn't match, so a mere common prefix is not
    // enough.
    EXPECT_TRUE(isOwnRendererUSN(udn));
    EXPECT_TRUE(isOwnRendererUSN(udn + "::urn:schemas-upnp-org:device:MediaRenderer:1"));
    EXPECT_FALSE(isOwnRendererUSN(udn + ":"));
    EXPECT_FALSE(isOwnRendererUSN(udn.substr(0, udn.size() - 1)));

    deviceInfo own;
    own.fields = {{"modelName", ownModelName},
                  {"modelURL", ownModelURL},
                  {"manufacturer", ownManufacturer},
                  {"manufacturerURL", ownManufacturerURL}};
    EXPECT_TRUE(isOwnRendererDescription(own));
    // The quirk file's block for the player's own renderer names this model.
    EXPECT_STREQ(ownModelName, "tamberlyne media renderer");
    // All four fields must match exactly. Each one in turn is first changed by a single added
    // slash and then removed, with the other three left correct.
    for (const char* field : {"modelName", "modelURL", "manufacturer", "manufacturerURL"}) {
        deviceInfo other = own;
        other.fields[field] += "/";
        EXPECT_FALSE(isOwnRendererDescription(other)) << field;
        other.fields.erase(field);
        EXPECT_FALSE(isOwnRendererDescription(other)) << field;
    }
}

// ---- the device list ---------------------------------------------------------

TEST(UpnpDeviceList, ClassificationByServices) {
    // openHome and volume are compared only in rows where usable is true.
    struct testCase {
        std::vector<std::string> services;
        bool usable;
        bool openHome;
        bool volume;
    };
    std::vector<std::string> both = avTransport;
    both.insert(both.end(), openHome.begin(), openHome.end());
    std::vector<std::string> withVolume = avTransport;
    withVolume.push_back("urn:schemas-upnp-org:service:RenderingControl:1");
    // A renderer with both sets of services is driven as OpenHome, so the first row expects what
    // the second does. For a plain AVTransport renderer, volume depends on RenderingControl, as
    // the third and fourth rows show.
    const std::vector<testCase> cases = {
        {both, true, true, true},
        {openHome, true, true, true},
        {avTransport, true, false, false},
        {withVolume, true, false, true},
        {{"urn:schemas-upnp-org:service:AVTransport:1"}, false, false, false},
        {{"urn:av-openhome-org:service:Playlist:1", "urn:av-openhome-org:service:Volume:1"},
         false,
         false,
         false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        outputDeviceDesc desc;
        EXPECT_EQ(classifyRenderer(*device("http://10.0.0.5/d.xml", "R", cases[i].services), desc),
                  cases[i].usable)
            << i;
        if (!cases[i].usable) continue;
        EXPECT_EQ(desc.OpenHome, cases[i].openHome) << i;
        EXPECT_EQ(desc.hasVolume, cases[i].volume) << i;
    }
}

TEST(UpnpDeviceList, GuidIsTheDigestOfHostTabAndName) {
    // The core supplies the MD5 hasher from which the GUID is made.
    upnpCore core;
    const auto d = device("http://192.168.1.20:49152/desc.xml", "Living Room", avTransport);
    EXPECT_EQ(std::string(zcl::guid_to_text(outputDeviceGuid(*d)).c_str()),
              pythonGuidOf("192.168.1.20\tLiving Room"));
    // With no host to be found in the URL, the digest is taken over the whole URL text, without
    // the tab and the name.
    const auto bad = device("no url at all", "Living Room", avTransport);
    EXPECT_EQ(std::string(zcl::guid_to_text(outputDeviceGuid(*bad)).c_str()), pythonGuidOf("no url at all"));
    // Another address is another device.
    EXPECT_FALSE(outputDeviceGuid(*d) ==
                 outputDeviceGuid(*device("http://192.168.1.21/d.xml", "Living Room", {})));
}

TEST(UpnpDeviceList, MergedSortedAndFiltered) {
    upnpCore core;
    // Two blocks separated by an empty line: the first has no name, and the second hides one
    // renderer by its friendly name.
    std::ofstream(core.folder / "tam_out_upnp-config-v2.txt")
        << "supports-pause=false\n\nname=Hidden Room\nhidden=true\n";
    const std::string udn = rendererUDN();
    const auto avt = device("http://10.0.0.1/d.xml", "Shared", avTransport);
    const auto oh = device("http://10.0.0.1/oh.xml", "Shared", openHome);
    // The names test the sort: numbers compare by value, so "Room 2" comes before "Room 10", and
    // "room 2" stands beside "Room 2" despite its case.
    const deviceMap renderers = {{"uuid:shared", avt},
                                 {"uuid:r10", device("http://10.0.0.2/d.xml", "Room 10", avTransport)},
                                 {"uuid:r2", device("http://10.0.0.3/d.xml", "Room 2", avTransport)},
                                 {"uuid:lower", device("http://10.0.0.4/d.xml", "room 2", avTransport)},
                                 {"uuid:hidden", device("http://10.0.0.5/d.xml", "Hidden Room", avTransport)},
                                 {udn, device("http://10.0.0.6/d.xml", "Me", avTransport)}};
    // uuid:shared is in both maps, so one of the two descriptions must win. The player's own
    // renderer appears here with a longer USN than in the first map, and both forms must be
    // dropped.
    const deviceMap openhome = {{"uuid:shared", oh},
                                {udn + "::urn:schemas-upnp-org:device:MediaRenderer:1",
                                 device("http://10.0.0.6/d.xml", "Me", openHome)}};
    const deviceMap merged = mergeRenderers(renderers, openhome);
    // Eight entries go in. The two for the player's own renderer are dropped and the two for
    // uuid:shared become one, which leaves five. The hidden one is still among them.
    EXPECT_EQ(merged.size(), 5u);
    // Compares pointers: the OpenHome description itself is kept when both searches found the
    // device.
    EXPECT_EQ(merged.at("uuid:shared"), oh);
    std::vector<std::string> names;
    // The hidden renderer is filtered out at this step and not by the merge, so five entries give
    // four names.
    for (const auto& [key, d] : sortedOutputDevices(merged))
        names.push_back(d->getField("friendlyName"));
    EXPECT_EQ(names, (std::vector<std::string>{"Room 2", "room 2", "Room 10", "Shared"}));
}

// A discovery that never touches the network: its searches get what the
// test hands them.
std::shared_ptr<KV::UPnP::discovery>
offlineDiscovery(const std::vector<KV::UPnP::discoveryInit_t>& requests) {
    return std::make_shared<KV::UPnP::discovery>(requests, upnptest::offlineOptions());
}

// The sender's address as the raw bytes of a sockaddr_in, the form in which onMessage is given it.
std::vector<uint8_t> loopback() {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &in.sin_addr);
    const auto* p = reinterpret_cast<const uint8_t*>(&in);
    return {p, p + sizeof in};
}

// Announces a device to a search and attaches its description.
void handTo(KV::UPnP::discoveryClient& client, const std::string& usn, std::shared_ptr<deviceInfo> d) {
    // NT repeats the search's own type, so the announcement belongs to the search it is handed to,
    // whichever of the two that is.
    const std::string text =
        "NOTIFY * HTTP/1.1\r\nCACHE-CONTROL: max-age=1800\r\nLOCATION: " + d->descriptionURL +
        "\r\nNT: " + client.type() + "\r\nNTS: ssdp:alive\r\nUSN: " + usn + "\r\n\r\n";
    // The announcement goes first, so the USN is known to the search when the description is
    // attached under it.
    client.onMessage(text.data(), text.size(), loopback());
    client.attachDescription(usn, std::move(d));
}

// Names come with a length, which is used for the copy so that no terminating zero is assumed.
// Devices add up over calls: a recorder used twice holds the results of both.
struct recordingEnum : output_device_enum_callback {
    void on_device(const GUID& guid, const char* name, std::ptrdiff_t length) override {
        devices.emplace_back(guid, std::string(name, static_cast<std::size_t>(length)));
    }
    std::vector<std::pair<GUID, std::string>> devices;
};

TEST(UpnpOutputType, ListsFindsRemembersAndKeepsQuietMode) {
    upnpCore core;
    std::ofstream(core.folder / "tam_out_upnp-config-v2.txt") << "name=Hidden Room\nhidden=true\n";
    std::shared_ptr<KV::UPnP::discovery> made;
    std::vector<std::string> searches;
    // Assigning to made gives the test the same discovery that the plug-in uses. Its searches
    // stand in the order of the requests: [0] looks for MediaRenderer devices and [1] for the
    // OpenHome Playlist service.
    setDiscoveryFactory([&made, &searches](const std::vector<KV::UPnP::discoveryInit_t>& requests) {
        for (const auto& r : requests)
            searches.push_back(KV::UPnP::buildMSearch(r.searchTarget.value_or(r.type), r.userAgent.value_or("")));
        return made = offlineDiscovery(requests);
    });
    service_impl_single_t<output_entry_upnp> entry;
    recordingEnum listed;
    // Listing is what starts the discovery: the factory has run once this returns, though no
    // device is known yet.
    entry.enum_devices(listed);
    ASSERT_TRUE(made);
    EXPECT_TRUE(listed.devices.empty());
    // What the two searches send.
    const std::string head = "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\n";
    const std::string agent = "USER-AGENT: tamberlyne/2.x UPnP/1.1 DLNADOC/1.50\r\n\r\n";
    EXPECT_EQ(searches, (std::vector<std::string>{
                            head + "ST: urn:schemas-upnp-org:device:MediaRenderer:1\r\n" + agent,
                            head + "ST: urn:av-openhome-org:service:Playlist:1\r\n" + agent}));

    const auto hidden = device("http://127.0.0.1:9/h.xml", "Hidden Room", avTransport);
    const auto room = device("http://127.0.0.1:9/r.xml", "Room", openHome);
    handTo((*made)[0], "uuid:hidden", hidden);
    handTo((*made)[1], "uuid:room", room);
    entry.enum_devices(listed);
    // The first listing added nothing to the recorder, so the single entry comes from the second.
    // Hidden Room was found too but is kept out by the configuration file.
    ASSERT_EQ(listed.devices.size(), 1u);
    EXPECT_EQ(listed.devices[0].second, "Room");
    EXPECT_TRUE(listed.devices[0].first == outputDeviceGuid(*room));

    // A hidden renderer chosen earlier is still found.
    outputDeviceDesc found;
    // Looking up by GUID doesn't apply the hidden filter, so hiding a renderer doesn't break a
    // choice made before.
    ASSERT_TRUE(findOutputDevice(outputDeviceGuid(*hidden), found));
    EXPECT_EQ(found.key, "uuid:hidden");
    EXPECT_FALSE(found.OpenHome);
    GUID unknown = outputDeviceGuid(*room);
    // Flipping one bit gives a well-formed GUID that differs from the room's and belongs to no
    // listed device.
    unknown.Data1 ^= 1;
    output::ptr out;
    EXPECT_THROW(entry.instantiate(out, unknown, 1.0, false, 16), exception_output_device_not_found);

    // Remembering keeps the device in its own search only, and saves both.
    entry.set_pinned_device(outputDeviceGuid(*room));
    EXPECT_EQ((*made)[1].remembered(), (std::unordered_set<std::string>{"uuid:room"}));
    EXPECT_TRUE((*made)[0].remembered().empty());
    // The default is a null block, so a valid result means that something was stored under the
    // key.
    const auto saved = core.store->getConfigBlob(keyOpenhomeDiscoveryData, tlyn::memBlock::ptr());
    ASSERT_TRUE(saved.is_valid());
    EXPECT_GT(saved->size(), 16u);

    // A change of the list reaches the player's listeners on the main thread,
    // after the caches were saved.
    int calls = 0;
    const auto listener = playback_side_callback::make([&calls] { ++calls; });
    entry.add_devices_listener(listener);
    handTo((*made)[0], "uuid:late", device("http://127.0.0.1:9/l.xml", "Late", avTransport));
    // The notice is queued and not called from the thread that brought the news, so nothing has
    // arrived before the queue runs.
    EXPECT_EQ(calls, 0);
    core.queue.run_all();
    // At least one call, because the number of notices for one new device is not part of the rule.
    EXPECT_GE(calls, 1);
    // The listener writes to a local of this test, so it is removed before that local goes out of
    // scope.
    entry.remove_devices_listener(listener);

    // The discovery still knows the room. Quiet mode alone empties the list and makes even a known
    // GUID fail as not found.
    core.api.quiet_mode = true;
    recordingEnum quiet;
    entry.enum_devices(quiet);
    EXPECT_TRUE(quiet.devices.empty());
    EXPECT_THROW(entry.instantiate(out, outputDeviceGuid(*room), 1.0, false, 16),
                 exception_output_device_not_found);
    core.api.quiet_mode = false;
}

TEST(UpnpOutputType, CachesBringRenderersBackAtTheNextStart) {
    upnpCore core;
    std::shared_ptr<KV::UPnP::discovery> made;
    setDiscoveryFactory([&made](const std::vector<KV::UPnP::discoveryInit_t>& requests) {
        return made = offlineDiscovery(requests);
    });
    ASSERT_TRUE(startRendererDiscovery());
    const auto kept = device("http://127.0.0.1:9/k.xml", "Kept", avTransport);
    handTo((*made)[0], "uuid:kept", kept);
    // The save of the cache is driven by work on the main thread, so the queue must run before the
    // discovery stops.
    core.queue.run_all();
    stopRendererDiscovery();
    // Drops the test's reference to the first discovery. Nothing is handed to the second one, so
    // the name found below can come only from what was stored.
    made.reset();
    ASSERT_TRUE(startRendererDiscovery());
    const auto names = listOutputDevices();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].second->getField("friendlyName"), "Kept");
}

// The output type's volume control for a listed renderer drives it, an
// unknown device gets the inert control, and a renderer found again at
// another address is followed there.
TEST(UpnpOutputType, VolumeControlsFollowTheirRenderer) {
    upnpCore core;
    std::shared_ptr<KV::UPnP::discovery> made;
    setDiscoveryFactory([&made](const std::vector<KV::UPnP::discoveryInit_t>& requests) {
        return made = offlineDiscovery(requests);
    });
    service_impl_single_t<output_entry_upnp> entry;
    ASSERT_TRUE(startRendererDiscovery());
    // The two fakes start at different volumes, 30 and 55, so the value read shows which of them
    // the control is following.
    upnptest::fakeRenderer first(false, R"({"values": {"volume": "30"}})");
    upnptest::fakeRenderer second(false, R"({"values": {"volume": "55"}})");
    // Each call makes a fresh copy of the description, so the discovery never shares an object
    // with the fake.
    const auto described = [](const upnptest::fakeRenderer& r) {
        return std::make_shared<deviceInfo>(*r.volumeDevice().description);
    };
    handTo((*made)[0], "uuid:vol", described(first));
    core.queue.run_all();
    const GUID guid = outputDeviceGuid(*described(first));

    service_ptr got;
    ASSERT_TRUE(entry.get_volume_control(got, guid));
    service_ptr_t<output_volume_control> control;
    ASSERT_TRUE(got->service_query_t(control));
    EXPECT_EQ(control->get_scale_kind(), output_volume_control::scale_steps);
    // The volume reaches the control through the main-thread queue, so the queue must be run on
    // every try: just waiting would never show the new value. first merely lends its polling loop,
    // also when the second renderer is awaited.
    const auto settles = [&](auto check) {
        return first.waitFor([&] {
            core.queue.run_all();
            return check();
        });
    };
    ASSERT_TRUE(settles([&] { return control->get_volume() == 30; }));
    control->set_volume(31);
    ASSERT_TRUE(first.waitFor([&] { return first.count("SetVolume") == 1; }));

    // The same renderer at another address: the control moves there.
    handTo((*made)[0], "uuid:vol", described(second));
    ASSERT_TRUE(settles([&] { return control->get_volume() == 55; }));
    control->set_volume(56);
    ASSERT_TRUE(second.waitFor([&] { return second.count("SetVolume") == 1; }));
    // The count staying at 1 shows that the second change went to the new address alone. The old
    // renderer gets an UNSUBSCRIBE and no further commands.
    EXPECT_EQ(first.count("SetVolume"), 1);
    EXPECT_TRUE(first.waitFor([&] { return first.output().find("UNSUBSCRIBE") != std::string::npos; }));
    control.release();
    got.release();

    // Written whether or not logging is on, once the services run.
    module_component_client_get(TAM_COMPONENT_IS_DEBUG).services_init(true);
    // Throws away the lines written so far, so the count below covers just the failed request.
    core.console.take();
    GUID unknown = guid;
    unknown.Data1 ^= 1;
    // An unknown device is not an error to the caller: the call still succeeds, and the scale kind
    // tells that there is nothing to control.
    ASSERT_TRUE(entry.get_volume_control(got, unknown));
    ASSERT_TRUE(got->service_query_t(control));
    EXPECT_EQ(control->get_scale_kind(), output_volume_control::scale_none);
    const auto lines = core.console.take();
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 tests whether the line starts with this text. The rest of the line is
    // left open.
    EXPECT_EQ(lines[0].rfind("[UPnP] UPnP volume control instantiation failure: ", 0), 0u) << lines[0];
    module_component_client_get(TAM_COMPONENT_IS_DEBUG).services_init(false);
}

} // namespace

// ---- a real renderer in the namespace -----------------------------------------

namespace realRenderer {

// gmediarender refuses loopback interfaces: it runs on a veth interface of
// the namespace.
constexpr const char* address = "192.168.78.1";
// Passed to gmediarender and used again in the description URL, so the two must stay the same.
constexpr const char* port = "49496";

// command -v exits with 0 when the program is on the path, so nothing has to be started to find
// out.
bool installed() {
    return upnptest::runProgram({"sh", "-c", "command -v gmediarender >/dev/null"}) == 0;
}

// While the renderer is starting, the fetch throws because nobody answers yet. That counts as "not
// yet", so the caller can go on polling.
bool described(const std::string& url) {
    try {
        return !KV::UPnP::fetchDescription(url).content.empty();
    } catch (const std::exception&) {
        return false;
    }
}

// gmediarender takes SIGTERM as "say byebye and go" only once its start-up
// announcements are out, a little after it serves its description; a
// SIGTERM before that ends it without a byebye.
bool catchesTerm(pid_t pid) {
    // If the process has gone, the file can't be opened, no line is read and the answer is false.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // SigCgt is a hexadecimal mask of the caught signals in which signal n is bit n-1. SIGTERM is
    // 15, so bit 14 is tested: a mask of 4000 gives true. stoull skips the tab after the colon.
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

bool listed(const std::string& name) {
    for (const auto& [key, d] : listOutputDevices())
        if (d->getField("friendlyName") == name) return true;
    return false;
}

// The condition is tested before the deadline, so it runs at least once even with a very short
// limit. The steady clock keeps the wait right when the system time is changed.
template <typename F> bool within(double seconds, F done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace realRenderer

TEST(UpnpRealRenderer, ListedWhileRunningAndGoneAfterItsByebye) {
    // The test has two roles. Outside a namespace it runs itself again by name inside a new one
    // and reports that result; inside, it goes on to the steps below. The name passed must match
    // this test's own.
    if (!upnptest::insideNetworkNamespace()) {
        if (!realRenderer::installed()) GTEST_SKIP() << "gmediarender is not installed";
        const auto result =
            upnptest::runInNetworkNamespace("UpnpRealRenderer.ListedWhileRunningAndGoneAfterItsByebye");
        // A system that refuses namespaces leads to a skip, so a failure here means that the inner
        // run itself failed.
        if (result == upnptest::netnsResult::unavailable)
            GTEST_SKIP() << "user and network namespaces are refused here";
        EXPECT_EQ(result, upnptest::netnsResult::passed);
        return;
    }
    ASSERT_EQ(
        upnptest::runProgram({"sh", "-c",
                              "ip link add gm0 type veth peer name gm1 && ip link set gm1 up && "
                              "ip addr add 192.168.78.1/24 dev gm0 && ip link set gm0 up multicast on && "
                              "ip route replace 224.0.0.0/4 dev gm0"}),
        0);
    kvtest::tempFolder folder;
    // A new UUID for each run also makes the friendly name unique, so the list can be searched by
    // name.
    const std::string uuid = KV::newGuidText();
    const std::string name = "Namespace Renderer " + uuid.substr(0, 8);
    // fakesink means that no sound device is needed. The log goes to standard output and is
    // printed when a check below fails.
    auto renderer = std::make_unique<kvtest::childProcess>(
        std::vector<std::string>{"gmediarender", "-I", "gm0", "-p", realRenderer::port, "-u", uuid, "-f",
                                 name, "--gstout-audiosink=fakesink", "--logfile=stdout"},
        folder / "renderer.out");
    const std::string url =
        std::string("http://") + realRenderer::address + ":" + realRenderer::port + "/description.xml";
    // Also ends when the process exits, so a failed start is reported at once and not after 60
    // seconds. The assertion after it tells the two endings apart.
    ASSERT_TRUE(realRenderer::within(60, [&] {
        return (realRenderer::described(url) && realRenderer::catchesTerm(renderer->pid())) || renderer->exited();
    }));
    ASSERT_FALSE(renderer->exited()) << renderer->output();

    // No discovery factory is set in this test, so the search really goes over the network, and it
    // starts once the renderer is ready to answer.
    upnpCore core;
    ASSERT_TRUE(startRendererDiscovery());
    EXPECT_TRUE(realRenderer::within(5, [&] { return realRenderer::listed(name); })) << renderer->output();
    outputDeviceDesc desc;
    bool found = false;
    // Goes the way a player would: from the listed description to its GUID, and from the GUID back
    // to the device with its key and its services.
    for (const auto& [key, d] : listOutputDevices())
        if (d->getField("friendlyName") == name) found = findOutputDevice(outputDeviceGuid(*d), desc);
    ASSERT_TRUE(found);
    EXPECT_FALSE(desc.OpenHome);
    EXPECT_TRUE(desc.hasVolume);
    // Tested as a prefix, because a USN may carry "::" and a type after the UUID.
    EXPECT_EQ(desc.key.rfind("uuid:" + uuid, 0), 0u) << desc.key;

    ::kill(renderer->pid(), SIGTERM);
    EXPECT_TRUE(realRenderer::within(20, [&] { return !realRenderer::listed(name); })) << renderer->output();
    renderer.reset();
}
