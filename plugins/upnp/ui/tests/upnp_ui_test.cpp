// The plug-in's windows driven as a user drives them: the streaming page
// over a real configuration store and quirk file in a temporary profile and a
// discovery fed by the test, the remote-control page beside the hosted
// renderer on loopback, the device details dialog asking python3 renderers on
// loopback, and the device menu.
#include "plugins/upnp/ui/device_details.h"
#include "plugins/upnp/ui/device_menu.h"
#include "plugins/upnp/ui/preferences_pages.h"
#include "plugins/upnp/ui/quirk_text.h"
#include "plugins/upnp/ui/upnp_dialogs.h"

#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/exchange/data_object.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/core/config/config_store.h"
#include "player/core/services/md5_hasher.h"
#include "player/shell/tests/support/page_host.h"
#include "plugins/upnp/output/device_config_file.h"
#include "plugins/upnp/output/output_devices.h"
#include "plugins/upnp/output/renderer_identity.h"
#include "plugins/upnp/output/upnp_settings.h"
#include "plugins/upnp/renderer/hosted_renderer.h"
#include "plugins/upnp/upnplib/soap.h"
#include "plugins/upnp/upnplib/tests/soap_stub.h"
#include "plugins/upnp/upnplib/tests/support/hosted_fixture.h"
#include "plugins/upnp/upnplib/tests/support/offline_discovery.h"
#include "sdk/filesystem/win32_errors.h"
#include "sdk/net/web_address_opener.h"
#include "sdk/testing/captured_console.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/test_core_api.h"
#include "sdk/tests/support/sdk_test_services.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace tlyn::UPnP;
namespace r = tlyn::UPnP::res;
using KV::UPnP::deviceInfo;

// Opens the plug-in's pages, dialogs and menus in a headless session and compares what they show
// with what reaches the store, the quirk file, the clipboard and the network peers. The fixture
// registers its services first, and the discovery it makes is fed SSDP text by announce and
// byebye. Work moves on when a test says so: tasks.wait_idle waits for background threads,
// queue.run_all runs what they left for the main thread, and drv.pump dispatches window messages,
// in that order. Web addresses end in a recording opener, so no browser starts.
class recordingOpener : public web_address_opener {
public:
    void open(platform::window_handle, const char* url) override { opened.emplace_back(url); }
    std::vector<std::string> opened;
};

// A core with a configuration store in a temporary profile, a held
// main-thread queue, manual timers, counted background tasks, a console that
// keeps its lines and a recording web address opener; and the driver's
// headless window session.
class UpnpUi : public ::testing::Test {
protected:
    // The profile path and the store point at the same temporary folder, so that the page's quirk
    // file and its settings both stay inside the test's own profile. The services registered by
    // address are members of the fixture, not heap objects.
    UpnpUi() {
        api.pin_main_thread();
        api.profile_path = folder.path();
        config_store_impl::options opts;
        opts.folder = folder.path();
        store = new service_impl_t<config_store_impl>(opts);
        api.add<tlyn::configStore>(service_ptr_t<tlyn::configStore>(store.get_ptr()));
        api.add<md5_hasher>(service_ptr_t<md5_hasher>(&md5));
        api.add<console_sink>(service_ptr_t<console_sink>(&console));
        api.add<main_thread_queue>(service_ptr_t<main_thread_queue>(&queue));
        api.add<main_thread_timer_service>(service_ptr_t<main_thread_timer_service>(&timers));
        api.add<async_task_manager>(service_ptr_t<async_task_manager>(&tasks));
        api.add<web_address_opener>(service_ptr_t<web_address_opener>(&opener));
        // The factory keeps the discovery it returns in made, which gives tests a handle for
        // feeding messages into the very object the plug-in uses. It captures this and must
        // therefore be replaced before the fixture goes.
        setDiscoveryFactory([this](const std::vector<KV::UPnP::discoveryInit_t>& requests) {
            return made = std::make_shared<KV::UPnP::discovery>(requests, upnptest::offlineOptions());
        });
    }
    // The order matters: windows close first, so that running queries are given up; then the
    // threads are awaited and their queued callbacks run while the services still exist. Discovery
    // and the logging follower stop next, the factory that captures this is dropped, and pending
    // settings are written while the folder is still there.
    ~UpnpUi() override {
        host.close();
        for (ui::HWND w : dialogs)
            if (ui::IsWindow(w)) ui::DestroyWindow(w);
        drv.pump();
        EXPECT_TRUE(tasks.wait_idle());
        queue.run_all();
        stopRendererDiscovery();
        stopFollowingLogging();
        setDiscoveryFactory({});
        store->flushPendingWrites();
    }

    std::string quirkPath() const { return folder / "tam_out_upnp-config-v2.txt"; }

    // Binary mode keeps the byte order mark and the CR LF pairs as they are on disk. A file that
    // cannot be opened gives an empty string rather than an error.
    static std::string fileBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    std::string clipboardText() {
        for (const auto& f : drv.clipboard())
            if (f.format == ui::CF_UNICODETEXT) return ui::text_from_unicode_bytes(f.bytes);
        // A marker instead of an empty string, so that a clipboard without text differs from one
        // holding empty text.
        return "<no text>";
    }

    // The centre of a row in the list's client coordinates.
    ui::POINT rowCentre(int listId, int row) {
        ui::RECT rc{};
        // The message reads the rectangle's left member as the part wanted; the zero from the
        // initializer asks for the bounds of the whole row.
        ui::SendMessage(drv.item(listId), ui::LVM_GETITEMRECT, static_cast<ui::WPARAM>(row),
                        reinterpret_cast<ui::LPARAM>(&rc));
        return ui::POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    }

    // Two clicks at the row's centre, as a user's double click.
    void doubleClickRow(int listId, int row) {
        const ui::POINT at = rowCentre(listId, row);
        drv.mouse_move(drv.item(listId), at.x, at.y);
        drv.mouse_down();
        drv.mouse_up();
        drv.mouse_down();
        drv.mouse_up();
        drv.pump();
    }

    // A right click at a point of the list's client area.
    void rightClickAt(int listId, ui::POINT at) {
        drv.mouse_move(drv.item(listId), at.x, at.y);
        drv.mouse_down(ui::test::button::right);
        drv.mouse_up(ui::test::button::right);
        drv.pump();
    }
    void rightClickRow(int listId, int row) { rightClickAt(listId, rowCentre(listId, row)); }

    // The window session first, so that it outlives every window below.
    ui::test::Driver drv;
    // Declared before the store, so that it is destroyed after the store that writes into it.
    kvtest::tempFolder folder;
    service_impl_single_t<tam_testing::captured_console> console;
    service_impl_single_t<tam_testing::held_queue> queue;
    service_impl_single_t<tam_testing::manual_timers> timers;
    service_impl_single_t<sdk_test::counting_task_manager> tasks;
    service_impl_single_t<md5_hasher_impl> md5;
    service_impl_single_t<recordingOpener> opener;
    // Declared after the services it is given by address, so that it is destroyed before them.
    tam_testing::test_core_api api;
    tam_testing::core_api_scope scope{api};
    service_ptr_t<config_store_impl> store;
    // Null until the factory has run; tests start the discovery with an ASSERT before they
    // dereference it.
    std::shared_ptr<KV::UPnP::discovery> made;
    shell_test::page_host host{drv};
    std::vector<ui::HWND> dialogs;
};

std::shared_ptr<deviceInfo> renderer(const std::string& url, const std::string& name,
                                     const std::vector<std::string>& services,
                                     std::unordered_map<std::string, std::string> fields = {}) {
    auto d = std::make_shared<deviceInfo>();
    d->descriptionURL = url;
    d->fields = std::move(fields);
    d->fields["friendlyName"] = name;
    for (const std::string& type : services)
        d->services.push_back({url + "/scpd", url + "/ctl", url + "/evt", type});
    return d;
}

// Both services are needed for a place in the list: the "Odd" device below offers AVTransport
// alone and gets no row.
const std::vector<std::string> avTransport = {"urn:schemas-upnp-org:service:AVTransport:1",
                                              "urn:schemas-upnp-org:service:ConnectionManager:1"};

// Tells a search of the discovery that the device is there (or, with a new
// URL, that it moved) and attaches its description.
void announce(KV::UPnP::discoveryClient& client, const std::string& usn, std::shared_ptr<deviceInfo> d) {
    // NT repeats the type this client searches for, so the message counts as an answer to its
    // search. The blank line at the end closes the header block.
    const std::string text =
        "NOTIFY * HTTP/1.1\r\nCACHE-CONTROL: max-age=1800\r\nLOCATION: " + d->descriptionURL +
        "\r\nNT: " + client.type() + "\r\nNTS: ssdp:alive\r\nUSN: " + usn + "\r\n\r\n";
    // The message goes first because it makes the device known under its USN; the description is
    // then attached under that same USN, with no fetch from LOCATION.
    client.onMessage(text.data(), text.size(), upnptest::ipv4Block("127.0.0.1", 0));
    client.attachDescription(usn, std::move(d));
}

// A departure carries no LOCATION; the USN alone tells which device leaves.
void byebye(KV::UPnP::discoveryClient& client, const std::string& usn) {
    const std::string text =
        "NOTIFY * HTTP/1.1\r\nNT: " + client.type() + "\r\nNTS: ssdp:byebye\r\nUSN: " + usn + "\r\n\r\n";
    client.onMessage(text.data(), text.size(), upnptest::ipv4Block("127.0.0.1", 0));
}

// ---- the streaming page ----------------------------------------------------------

TEST_F(UpnpUi, StreamingPageShowsTheDefaultTextAndApplyAlwaysWritesItWithTheMark) {
    // The default text appears for lack of a file, so the test makes sure that none is there.
    ASSERT_FALSE(std::filesystem::exists(quirkPath()));
    service_impl_single_t<streamingPageService> service;
    auto page = host.open(service);
    EXPECT_EQ(drv.text(r::quirk_edit), defaultDeviceConfigText());
    const bool logging = loggingEnabled();
    EXPECT_EQ(drv.checked(r::logging_check), logging);
    // 0x10008 is the state of an unchanged page: resettable and dark_mode_supported. A change adds
    // changed and needs_restart_playback, together 5, which gives the 0x1000D below.
    EXPECT_EQ(page->get_state(), 0x10008u);
    EXPECT_EQ(host.callback->calls, 0);

    drv.check(r::logging_check, !logging);
    EXPECT_EQ(page->get_state(), 0x1000Du);
    EXPECT_EQ(host.callback->calls, 1);
    page->apply();
    EXPECT_EQ(fileBytes(quirkPath()), "\xEF\xBB\xBF" + defaultDeviceConfigText());
    // The 7 is a default that apply cannot store, so reading 0 or 1 proves that the key was
    // written.
    EXPECT_EQ(store->getConfigInt(keyConsoleLogging, 7), logging ? 0 : 1);
    EXPECT_EQ(page->get_state(), 0x10008u);
    EXPECT_FALSE(std::filesystem::exists(quirkPath() + ".tmp"));

    // Apply rewrites the file whatever changed, and the first edit after an
    // apply notifies again.
    std::filesystem::remove(quirkPath());
    drv.type(r::quirk_edit, "x");
    EXPECT_EQ(host.callback->calls, 2);
    EXPECT_EQ(page->get_state(), 0x1000Du);
    page->apply();
    EXPECT_EQ(fileBytes(quirkPath()), "\xEF\xBB\xBF" + drv.text(r::quirk_edit));
    page->apply();
    EXPECT_EQ(fileBytes(quirkPath()), "\xEF\xBB\xBF" + drv.text(r::quirk_edit));
    drv.snapshot();
}

TEST_F(UpnpUi, StreamingPageShowsAFileWithoutTheMarkAsAnsiTextAndResetsToTheDefaults) {
    std::ofstream(quirkPath(), std::ios::binary) << "name=Caf\xE9\r\nhidden=true\r\n";
    store->setConfigInt(keyConsoleLogging, 1);
    service_impl_single_t<streamingPageService> service;
    auto page = host.open(service);
    // The file lacks the mark EF BB BF, so its single byte E9 is taken as an ANSI character. The
    // driver reports text in UTF-8, where the same letter is the two bytes C3 A9.
    EXPECT_EQ(drv.text(r::quirk_edit), "name=Caf\xC3\xA9\r\nhidden=true\r\n");
    // The switch shows the process's logging state.
    EXPECT_EQ(drv.checked(r::logging_check), loggingEnabled());
    // Turned on so that reset has a check to clear.
    drv.check(r::logging_check, true);

    page->reset();
    EXPECT_EQ(drv.text(r::quirk_edit), defaultDeviceConfigText());
    EXPECT_FALSE(drv.checked(r::logging_check));
    EXPECT_EQ(page->get_state(), 0x1000Du);
    // One call in all: the check and the reset both mark the page, but a page already changed does
    // not notify again.
    EXPECT_EQ(host.callback->calls, 1);
    // Nothing is written before apply.
    EXPECT_EQ(fileBytes(quirkPath()), "name=Caf\xE9\r\nhidden=true\r\n");
    page->apply();
    EXPECT_EQ(fileBytes(quirkPath()), "\xEF\xBB\xBF" + defaultDeviceConfigText());
    EXPECT_EQ(store->getConfigInt(keyConsoleLogging, 1), 0);
    drv.snapshot();
}

TEST_F(UpnpUi, AFailedQuirkWriteLeavesTheOldFileAndNoTemporary) {
    const std::string old = "\xEF\xBB\xBFname=Kept\r\n";
    std::ofstream(quirkPath(), std::ios::binary) << old;
    // The disc fills after the first few bytes.
    std::size_t calls = 0;
    // The first call writes at most 5 bytes and reports a short count, so the caller has to come
    // back for the rest; the second call then fails with a full disk. This leaves a partly written
    // temporary, the harder case for cleaning up.
    const quirkWriter failing = [&calls](int fd, const char* data, std::size_t size) -> long {
        if (calls++ == 0) return static_cast<long>(::write(fd, data, std::min<std::size_t>(size, 5)));
        errno = ENOSPC;
        return -1;
    };
    EXPECT_THROW(writeQuirkFile(quirkPath(), std::string(4000, 'q'), failing), tamberlyne_io::exception_io);
    EXPECT_GE(calls, 2u);
    // The old bytes survive because the new text goes to the temporary name first and replaces the
    // file after a complete write.
    EXPECT_EQ(fileBytes(quirkPath()), old);
    EXPECT_FALSE(std::filesystem::exists(quirkPath() + ".tmp"));

    // Through the page: the failure reaches the caller, the switch is not
    // stored and the page stays changed.
    service_impl_single_t<streamingPageService> service;
    auto page = host.open(service);
    drv.check(r::logging_check, !loggingEnabled());
    // Read with the same default before and after, so that the comparison holds whether or not the
    // key exists: a key missing both times gives 7 twice.
    const int64_t logging = store->getConfigInt(keyConsoleLogging, 7);
    // A directory under the temporary name keeps a file from being opened there, which makes the
    // page's own write fail without a special writer.
    std::filesystem::create_directory(quirkPath() + ".tmp");
    EXPECT_THROW(page->apply(), tamberlyne_io::exception_io);
    EXPECT_EQ(fileBytes(quirkPath()), old);
    EXPECT_EQ(store->getConfigInt(keyConsoleLogging, 7), logging);
    EXPECT_EQ(page->get_state(), 0x1000Du);
}

TEST_F(UpnpUi, RendererRowsFollowTheListKeepingTheirPlaces) {
    ASSERT_TRUE(startRendererDiscovery());
    auto& renderers = (*made)[0];
    const auto fields = [](const char* maker, const char* model) {
        return std::unordered_map<std::string, std::string>{{"manufacturer", maker}, {"modelName", model}};
    };
    announce(renderers, "uuid:r10",
             renderer("http://127.0.0.1:9/r10.xml", "Room 10", avTransport, fields("M", "X")));
    announce(renderers, "uuid:r2",
             renderer("http://127.0.0.1:9/r2.xml", "Room 2", avTransport, fields("", "")));
    announce(renderers, "uuid:attic",
             renderer("http://127.0.0.1:9/a.xml", "Attic", avTransport, fields("A", "B")));
    // Neither this player's own renderer nor a device it cannot drive.
    announce(renderers, rendererUDN(), renderer("http://127.0.0.1:9/me.xml", "Me", avTransport));
    announce(renderers, "uuid:odd",
             renderer("http://127.0.0.1:9/o.xml", "Odd", {"urn:schemas-upnp-org:service:AVTransport:1"}));
    // Discovery reports changes through the main-thread queue; running it before the page opens
    // means that the first fill already sees the devices.
    queue.run_all();

    service_impl_single_t<streamingPageService> service;
    auto page = host.open(service);
    // The devices were announced as Room 10, Room 2, Attic. The first fill sorts by name with
    // numbers compared by value, so Room 2 precedes Room 10, where a plain character comparison
    // would put "Room 10" first.
    EXPECT_EQ(drv.rows(r::renderer_list),
              (std::vector<std::string>{"Attic | A | B | 127.0.0.1", "Room 2 |  |  | 127.0.0.1",
                                        "Room 10 | M | X | 127.0.0.1"}));

    // One leaves, one moves to another address, one arrives.
    byebye(renderers, "uuid:attic");
    // The same USN with another address changes the description URL, which is what makes
    // synchronize rewrite the row, the new maker and model included.
    announce(renderers, "uuid:r2",
             renderer("http://127.0.0.2:9/r2.xml", "Room 2", avTransport, fields("N", "Y")));
    announce(renderers, "uuid:basement", renderer("http://127.0.0.1:9/b.xml", "Basement", avTransport));
    queue.run_all();
    drv.pump();
    // Room 2 moves up only because Attic above it was deleted. Basement comes last although it is
    // first by name, since newcomers are sorted among themselves and appended.
    EXPECT_EQ(drv.rows(r::renderer_list),
              (std::vector<std::string>{"Room 2 | N | Y | 127.0.0.2", "Room 10 | M | X | 127.0.0.1",
                                        "Basement |  |  | 127.0.0.1"}));
    // Rows changing never count as an edit of the page.
    EXPECT_EQ(page->get_state(), 0x10008u);
    drv.snapshot();

    // A double click opens the details of that renderer, owned by the
    // player's main window.
    doubleClickRow(r::renderer_list, 1);
    // The new dialog takes the activation, which is how the test gets its handle.
    ui::HWND details = ui::GetActiveWindow();
    dialogs.push_back(details);
    char title[64] = {};
    ui::GetWindowText(details, title, sizeof title);
    EXPECT_STREQ(title, "Device details");
    drv.use(details);
    EXPECT_EQ(drv.rows(r::property_list).at(0), "Friendly name | Room 10");
}

// ---- the device menu ---------------------------------------------------------------

TEST_F(UpnpUi, DeviceMenuItemsCopyAndWebPage) {
    ASSERT_TRUE(startRendererDiscovery());
    auto& renderers = (*made)[0];
    announce(renderers, "uuid:plain", renderer("http://127.0.0.1:9/p.xml", "A plain one", avTransport));
    announce(renderers, "uuid:web",
             renderer("http://127.0.0.1:9/w.xml", "B with a page", avTransport,
                      {{"manufacturer", "Maker, Inc.: Audio"},
                       {"modelName", "M-1"},
                       {"presentationURL", "http://192.168.77.5/"}}));
    queue.run_all();
    service_impl_single_t<streamingPageService> service;
    host.open(service);
    ASSERT_EQ(drv.rows(r::renderer_list).size(), 2u);
    using item = ui::test::menu_item_state;

    // No presentation page: details, separator, copy; empty fields copy as
    // empty values.
    drv.expect_menu([](ui::test::Menu& menu) {
        EXPECT_EQ(menu.items(),
                  (std::vector<item>{{"Show device details"}, {"", true}, {"Copy manufacturer and model"}}));
        menu.choose("Copy manufacturer and model");
    });
    rightClickRow(r::renderer_list, 0);
    // Both lines are written even when their fields are empty, each with its line end.
    EXPECT_EQ(clipboardText(), "manufacturer=\r\nmodel=\r\n");

    drv.expect_menu([](ui::test::Menu& menu) {
        EXPECT_EQ(menu.items(), (std::vector<item>{{"Show device details"},
                                                   {"Open device web page"},
                                                   {"", true},
                                                   {"Copy manufacturer and model"}}));
        menu.choose("Copy manufacturer and model");
    });
    rightClickRow(r::renderer_list, 1);
    // The comma, colon and space in the maker's name arrive unquoted and unescaped.
    EXPECT_EQ(clipboardText(), "manufacturer=Maker, Inc.: Audio\r\nmodel=M-1\r\n");

    drv.expect_menu([](ui::test::Menu& menu) { menu.choose("Open device web page"); });
    rightClickRow(r::renderer_list, 1);
    EXPECT_EQ(opener.opened, (std::vector<std::string>{"http://192.168.77.5/"}));

    // From the keyboard the menu is the selected row's.
    drv.list(r::renderer_list).select(1);
    drv.expect_menu([](ui::test::Menu& menu) {
        EXPECT_EQ(menu.items().size(), 4u);
        menu.dismiss();
    });
    drv.key("Apps");

    // Below the last row: no menu (a menu without a script fails the test).
    const ui::POINT last = rowCentre(r::renderer_list, 1);
    // The point lies 60 pixels under the middle of the last row, inside the list but past its
    // items.
    rightClickAt(r::renderer_list, {last.x, last.y + 60});

    // Show device details opens the dialog for the row.
    drv.expect_menu([](ui::test::Menu& menu) { menu.choose("Show device details"); });
    rightClickRow(r::renderer_list, 1);
    ui::HWND details = ui::GetActiveWindow();
    dialogs.push_back(details);
    drv.use(details);
    EXPECT_EQ(drv.rows(r::property_list).at(0), "Friendly name | B with a page");
}

TEST_F(UpnpUi, DeviceWebPagesOfAnySchemeGoOnlyToTheOpener) {
    // The opener refuses all but http and https; the menu hands it the
    // announced address as it stands and starts nothing itself.
    const char* const announced[] = {"file:///etc/passwd", "javascript:x", "smb://h/s",
                                     "http://192.168.77.5/"};
    ASSERT_TRUE(startRendererDiscovery());
    for (const char* address : announced) {
        SCOPED_TRACE(address);
        opener.opened.clear();
        // The USN stays the same through the loop, so the description URL has to differ for the
        // device to count as moved and its new presentation address to be taken. A hash of the
        // address gives each pass a URL of its own.
        announce(
            (*made)[0], "uuid:dev",
            renderer(std::string("http://127.0.0.1:9/") + std::to_string(std::hash<std::string>{}(address)),
                     "Dev", avTransport, {{"presentationURL", address}}));
        queue.run_all();
        service_impl_single_t<streamingPageService> service;
        host.open(service);
        drv.expect_menu([](ui::test::Menu& menu) { menu.choose("Open device web page"); });
        rightClickRow(r::renderer_list, 0);
        EXPECT_EQ(opener.opened, (std::vector<std::string>{address}));
        // Closed within the pass, so that the next one opens a fresh page over the changed device.
        host.close();
    }
}

// ---- the remote-control page --------------------------------------------------------

class UpnpRemotePage : public UpnpUi {
protected:
    // Ties the hosted renderer to loopback and replaces its discovery hooks: adding a listener
    // returns a fixed id, and sending claims success without sending. The fixed host name makes
    // the default renderer name predictable, "tamberlyne on HOST".
    UpnpRemotePage() {
        renderer::rendererEnvironment env;
        env.preferredAddress = [] { return upnptest::ipv4Block("127.0.0.1", 0); };
        env.prepareDevice = [](KV::UPnP::device& d) {
            d.hooks.addListener = [](auto) { return uint64_t(1); };
            d.hooks.removeListener = [](uint64_t) {};
            d.hooks.send = [](const std::vector<uint8_t>&, const std::vector<std::string>&) { return true; };
        };
        env.hostName = [] { return std::string("HOST"); };
        previous = renderer::setRendererEnvironment(env);
    }
    // Runs before the base destructor closes the page, so the renderer stops while its status
    // window may still be open. It must stop before the environment it was started with is put
    // back.
    ~UpnpRemotePage() override {
        renderer::stopRenderer();
        renderer::setRendererEnvironment(previous);
    }
    renderer::rendererEnvironment previous;
};

TEST_F(UpnpRemotePage, FillsFromTheStoreAndStoresInOrder) {
    // The port and the prompt are stored with chosen values while the name and the enable switch
    // are left out, so the page has to show stored values and defaults side by side.
    store->setConfigInt(keyRendererPort, 4000);
    store->setConfigBool(keyRendererAuthorizePrompt, false);
    service_impl_single_t<remotePageService> service;
    auto page = host.open(service);
    EXPECT_FALSE(drv.checked(r::renderer_enable));
    EXPECT_FALSE(drv.checked(r::renderer_prompt));
    EXPECT_EQ(drv.text(r::renderer_name), "tamberlyne on HOST");
    EXPECT_EQ(drv.text(r::renderer_port), "4000");
    EXPECT_EQ(page->get_state(), 0x10008u);
    EXPECT_TRUE(renderer::statusWindow() == page->get_wnd());

    drv.type(r::renderer_name, " 2");
    // A changed page reports 0x10009 here against 0x1000D on the streaming page; the missing 4 is
    // needs_restart_playback.
    EXPECT_EQ(page->get_state(), 0x10009u);
    drv.check(r::renderer_prompt, true);
    // Two edits, one call: the second finds the page already changed.
    EXPECT_EQ(host.callback->calls, 1);
    page->apply();
    EXPECT_EQ(page->get_state(), 0x10008u);
    EXPECT_EQ(store->getConfigStringText(keyRendererName), "tamberlyne on HOST 2");
    EXPECT_EQ(store->getConfigInt(keyRendererPort, 0), 4000);
    EXPECT_EQ(store->getConfigInt(keyRendererAuthorizePrompt, 0), 1);
    // Read with default 1, so the 0 shows that the unchecked switch was stored and not merely
    // absent.
    EXPECT_EQ(store->getConfigInt(keyRendererEnabled, 1), 0);
    drv.snapshot();

    // The notification target goes with the window.
    host.close();
    EXPECT_FALSE(renderer::statusWindow());
}

TEST_F(UpnpRemotePage, PortFieldIsClampedOnApply) {
    struct portCase {
        const char* field;
        int64_t stored;
    };
    // Results stay within 1 to 65535. Zero, an empty field and text without digits end at 1, while
    // 65536 and a number of twenty digits end at 65535. "-5" goes to the upper end, not the lower.
    const portCase cases[] = {{"0", 1},         {"", 1},        {"65536", 65535},
                              {"-5", 65535},    {"abc", 1},     {"1", 1},
                              {"65535", 65535}, {"8080", 8080}, {"99999999999999999999", 65535}};
    service_impl_single_t<remotePageService> service;
    auto page = host.open(service);
    for (const portCase& c : cases) {
        SCOPED_TRACE(c.field);
        // As pasted: the field's digits-only rule does not see it.
        ui::SetWindowText(drv.item(r::renderer_port), c.field);
        drv.pump();
        page->apply();
        // The default 0 lies outside the permitted range, so a value that was not stored would
        // fail in every case.
        EXPECT_EQ(store->getConfigInt(keyRendererPort, 0), c.stored);
    }
}

TEST_F(UpnpRemotePage, ResetPutsTheDefaultsButKeepsThePrompt) {
    store->setConfigBool(keyRendererEnabled, true);
    store->setConfigString(keyRendererName, "Den");
    store->setConfigInt(keyRendererPort, 4000);
    store->setConfigBool(keyRendererAuthorizePrompt, false);
    service_impl_single_t<remotePageService> service;
    auto page = host.open(service);
    EXPECT_TRUE(drv.checked(r::renderer_enable));
    EXPECT_EQ(drv.text(r::renderer_name), "Den");
    page->reset();
    EXPECT_FALSE(drv.checked(r::renderer_enable));
    // The prompt was stored as off and is still off, while the other three controls moved from
    // their stored values to the defaults.
    EXPECT_FALSE(drv.checked(r::renderer_prompt));
    EXPECT_EQ(drv.text(r::renderer_name), "tamberlyne on HOST");
    EXPECT_EQ(drv.text(r::renderer_port), "27382");
    EXPECT_EQ(page->get_state(), 0x10009u);
    EXPECT_EQ(host.callback->calls, 1);
    // Nothing stored before apply.
    EXPECT_EQ(store->getConfigStringText(keyRendererName), "Den");
}

TEST_F(UpnpRemotePage, StatusLineFollowsTheRendererThroughItsMessage) {
    store->setConfigInt(keyRendererPort, kvtest::freePort());
    service_impl_single_t<remotePageService> service;
    auto page = host.open(service);
    EXPECT_EQ(drv.text(r::renderer_status), "Remote control is disabled.");
    drv.check(r::renderer_enable, true);
    // The first sentence follows the renderer's state; the second appears when the box differs
    // from the applied setting. The box is on and the setting off here, so the line offers to
    // enable.
    EXPECT_EQ(drv.text(r::renderer_status), "Remote control is disabled. Apply changes to enable.");
    page->apply();
    // Box and setting now agree, so the second sentence goes, although no renderer runs yet: apply
    // does not start one in this test.
    EXPECT_EQ(drv.text(r::renderer_status), "Remote control is disabled.");

    // The renderer starts on its own thread of events; the page learns of it
    // from its message only.
    renderer::startRenderer();
    ASSERT_NE(renderer::runningRenderer(), nullptr) << renderer::rendererStatus().first;
    EXPECT_EQ(drv.text(r::renderer_status), "Remote control is disabled.");
    drv.pump();
    EXPECT_EQ(drv.text(r::renderer_status), "Remote control is enabled and active.");
    drv.check(r::renderer_enable, false);
    EXPECT_EQ(drv.text(r::renderer_status),
              "Remote control is enabled and active. Apply changes to disable.");
    drv.snapshot();

    renderer::stopRenderer();
    drv.pump();
    // The renderer has stopped, but the applied setting is still on and the box off, so the offer
    // to disable remains beside "disabled".
    EXPECT_EQ(drv.text(r::renderer_status), "Remote control is disabled. Apply changes to disable.");
}

// ---- the device details dialog ---------------------------------------------------

std::string protocolInfoReply(const std::string& sink) {
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
           "<u:GetProtocolInfoResponse xmlns:u=\"urn:schemas-upnp-org:service:ConnectionManager:1\">"
           "<Source></Source><Sink>" +
           sink + "</Sink></u:GetProtocolInfoResponse></s:Body></s:Envelope>";
}

// Classification reads the description, so it comes before the move that empties d. Its result is
// ignored on purpose of use: dialogs are also opened here for devices that the streaming page
// would not list.
outputDeviceDesc rowOf(std::shared_ptr<deviceInfo> d, const std::string& key = "uuid:dev") {
    outputDeviceDesc row;
    classifyRenderer(*d, row);
    row.description = std::move(d);
    row.key = key;
    return row;
}

TEST_F(UpnpUi, DetailsShowThePropertiesAndTheSinkFormats) {
    struct sinkCase {
        std::string sink;
        std::vector<std::string> rows;
    };
    // The sink is split at each comma and empty parts are kept. "a,,b," has three commas and gives
    // four rows, the last one empty; an empty sink gives one empty row.
    const sinkCase cases[] = {
        {"", {""}}, {"a,,b,", {"a", "", "b", ""}}, {"http-get:*:audio/flac:*", {"http-get:*:audio/flac:*"}}};
    for (const sinkCase& c : cases) {
        SCOPED_TRACE(c.sink);
        // Replies the same on every path, so the control address made from the description URL
        // needs no entry of its own.
        kvtest::httpStub stub(folder.path(),
                              upnptest::everyPath(upnptest::replyEntry("200 OK", protocolInfoReply(c.sink))));
        const std::string base = stub.url("");
        auto d = renderer(base + "/d.xml", "Den", avTransport,
                          {{"manufacturer", "Maker"}, {"modelName", "M-1"}, {"serialNumber", "42"}});
        ui::HWND dialog = openDeviceDetails(nullptr, rowOf(d));
        dialogs.push_back(dialog);
        drv.use(dialog);
        // The reply arrives on a background task, its result is queued for the main thread, and
        // the list is then updated; checking the rows earlier would show the waiting text.
        ASSERT_TRUE(tasks.wait_idle());
        queue.run_all();
        drv.pump();
        EXPECT_EQ(drv.rows(r::format_list), c.rows);
        // Only properties that have a value get a row. The address includes the port, unlike the
        // IP column of the streaming page, which shows the host alone.
        EXPECT_EQ(drv.rows(r::property_list),
                  (std::vector<std::string>{
                      "Friendly name | Den", "IP address | 127.0.0.1:" + std::to_string(stub.port()),
                      "Manufacturer | Maker", "Model name | M-1", "Serial number | 42"}));
        drv.click(r::copy_report);
        std::string report = "Friendly name : Den\r\nIP address : 127.0.0.1:" + std::to_string(stub.port()) +
                             "\r\nManufacturer : Maker\r\nModel name : M-1\r\nSerial number : 42\r\n"
                             "\r\nSupported formats:\r\n";
        // For the empty sink the single empty row still adds its line end, so that report closes
        // with a blank line after the heading.
        for (const std::string& f : c.rows)
            report += f + "\r\n";
        EXPECT_EQ(clipboardText(), report);
        const auto seen = stub.requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].header("SOAPACTION"),
                  "\"urn:schemas-upnp-org:service:ConnectionManager:1#GetProtocolInfo\"");
        if (c.sink == "a,,b,") {
            // A right click on a row not selected selects it alone; Copy
            // takes the selected formats, each with its line end.
            drv.expect_menu([](ui::test::Menu& menu) { menu.choose("Copy"); });
            rightClickRow(r::format_list, 2);
            EXPECT_EQ(drv.list(r::format_list).selected(), (std::vector<int>{2}));
            EXPECT_EQ(clipboardText(), "b\r\n");
            // Ctrl+C in the property list copies the selected row.
            drv.list(r::property_list).select(2);
            drv.key("Ctrl+C");
            EXPECT_EQ(clipboardText(), "Manufacturer : Maker");
            drv.snapshot();
        }
        drv.key("Escape");
        EXPECT_FALSE(ui::IsWindow(dialog));
    }
}

TEST_F(UpnpUi, TwoDialogsForOneRendererAskOnTheirOwn) {
    kvtest::httpStub stub(folder.path(),
                          upnptest::everyPath(upnptest::replyEntry("200 OK", protocolInfoReply("x,y"))));
    const outputDeviceDesc row = rowOf(renderer(stub.url("/d.xml"), "Twice", avTransport));
    ui::HWND first = openDeviceDetails(nullptr, row);
    ui::HWND second = openDeviceDetails(nullptr, row);
    dialogs = {first, second};
    ASSERT_TRUE(tasks.wait_idle());
    queue.run_all();
    drv.pump();
    // Two requests for one device: neither dialog reuses the answer of the other.
    EXPECT_EQ(stub.requests().size(), 2u);
    for (ui::HWND dialog : {first, second}) {
        drv.use(dialog);
        EXPECT_EQ(drv.rows(r::format_list), (std::vector<std::string>{"x", "y"}));
    }
    // Closing one leaves the other as it is.
    ui::SendMessage(first, ui::WM_CLOSE, 0, 0);
    drv.use(second);
    EXPECT_EQ(drv.rows(r::format_list), (std::vector<std::string>{"x", "y"}));
}

TEST_F(UpnpUi, ClosingDetailsWhileTheQueryHangsEndsItSilently) {
    // Takes the connection but sends nothing back, which keeps the query waiting for as long as
    // the test needs.
    kvtest::loopbackListener silent;
    auto d = renderer("http://127.0.0.1:" + std::to_string(silent.port()) + "/d.xml", "Mute", avTransport);
    ui::HWND dialog = openDeviceDetails(nullptr, rowOf(d));
    dialogs.push_back(dialog);
    drv.use(dialog);
    // An accepted connection proves that the call is under way before the dialog closes; without
    // this wait the close might come before the query had begun.
    const int connection = silent.acceptWithin(20);
    ASSERT_GE(connection, 0);
    EXPECT_EQ(drv.rows(r::format_list), (std::vector<std::string>{"Running..."}));
    // Before the answer the report has no formats section.
    drv.click(r::copy_report);
    EXPECT_EQ(clipboardText(),
              "Friendly name : Mute\r\nIP address : 127.0.0.1:" + std::to_string(silent.port()) + "\r\n");
    drv.snapshot(dialog);
    // Drops the lines written so far, so that the check at the end covers what the close itself
    // causes.
    console.take();

    ui::SendMessage(dialog, ui::WM_CLOSE, 0, 0);
    EXPECT_FALSE(ui::IsWindow(dialog));
    // The call in flight is abandoned: the thread ends long before the
    // call's own time-out, and nothing is said or shown.
    EXPECT_TRUE(tasks.wait_idle(std::chrono::seconds(8)));
    // A result that was still queued would run here, after its window is gone, and must do
    // nothing.
    queue.run_all();
    drv.pump();
    EXPECT_TRUE(console.take().empty());
    ::close(connection);
}

TEST_F(UpnpUi, DetailsWithoutAConnectionManagerShowTheError) {
    auto d = renderer("http://127.0.0.1:9/d.xml", "Old", {"urn:schemas-upnp-org:service:AVTransport:1"});
    ui::HWND dialog = openDeviceDetails(nullptr, rowOf(d));
    dialogs.push_back(dialog);
    drv.use(dialog);
    ASSERT_TRUE(tasks.wait_idle());
    queue.run_all();
    drv.pump();
    // The error takes the place of the formats as two rows, a heading and the reason.
    EXPECT_EQ(drv.rows(r::format_list),
              (std::vector<std::string>{"Could not get the list of supported formats:", "Invalid input"}));
    // A failed query leaves the report without formats.
    drv.click(r::copy_report);
    EXPECT_EQ(clipboardText(), "Friendly name : Old\r\nIP address : 127.0.0.1:9\r\n");

    // Growing the dialog moves the button with the right edge and shares the
    // height between the lists, a fifth to the properties.
    const auto placeOf = [dialog](int id) {
        ui::RECT rc{};
        ui::GetWindowRect(ui::GetDlgItem(dialog, id), &rc);
        return rc;
    };
    const ui::RECT button = placeOf(r::copy_report), properties = placeOf(r::property_list),
                   formats = placeOf(r::format_list), label = placeOf(r::formats_label);
    ui::RECT frame{};
    ui::GetWindowRect(dialog, &frame);
    ui::SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left + 100, frame.bottom - frame.top + 50,
                     ui::SWP_NOMOVE | ui::SWP_NOZORDER);
    drv.pump();
    EXPECT_EQ(placeOf(r::copy_report).left, button.left + 100);
    EXPECT_EQ(placeOf(r::property_list).right, properties.right + 100);
    // Of the 50 added in height a fifth, 10, goes to the properties. The formats list starts 10
    // lower and ends 50 lower, so it gains the other 40.
    EXPECT_EQ(placeOf(r::property_list).bottom, properties.bottom + 10);
    EXPECT_EQ(placeOf(r::format_list).top, formats.top + 10);
    EXPECT_EQ(placeOf(r::format_list).bottom, formats.bottom + 50);
    EXPECT_EQ(placeOf(r::formats_label).top, label.top + 10);
    EXPECT_EQ(placeOf(r::formats_label).left, label.left);
    drv.snapshot();
}

TEST_F(UpnpUi, DetailsOpenOnlyWebLinks) {
    // The scheme is compared without regard to case, and the two slashes are required: "https:x"
    // has the right scheme and still fails.
    EXPECT_TRUE(isWebLink("HTTPS://x"));
    EXPECT_TRUE(isWebLink("http://x"));
    EXPECT_FALSE(isWebLink("ftp://x"));
    EXPECT_FALSE(isWebLink("https:x"));

    // One link of each kind: the address in row 2 has a web scheme in capitals, the one in row 3
    // does not qualify. The missing ConnectionManager leaves the formats in error, which does not
    // affect the property rows.
    auto d = renderer("http://127.0.0.1:9/d.xml", "Links", {"urn:schemas-upnp-org:service:AVTransport:1"},
                      {{"presentationURL", "HTTPS://x/"}, {"manufacturerURL", "ftp://x/"}});
    ui::HWND dialog = openDeviceDetails(nullptr, rowOf(d));
    dialogs.push_back(dialog);
    drv.use(dialog);
    ASSERT_EQ(drv.rows(r::property_list),
              (std::vector<std::string>{"Friendly name | Links", "IP address | 127.0.0.1:9",
                                        "Presentation URL | HTTPS://x/", "Manufacturer URL | ftp://x/"}));
    using item = ui::test::menu_item_state;
    drv.expect_menu([](ui::test::Menu& menu) {
        EXPECT_EQ(menu.items(), (std::vector<item>{{"Open URL"}, {"Copy"}}));
        menu.choose("Open URL");
    });
    rightClickRow(r::property_list, 2);
    EXPECT_EQ(opener.opened, (std::vector<std::string>{"HTTPS://x/"}));

    drv.expect_menu([](ui::test::Menu& menu) {
        EXPECT_EQ(menu.items(), (std::vector<item>{{"Copy"}}));
        menu.choose("Copy");
    });
    rightClickRow(r::property_list, 3);
    EXPECT_EQ(clipboardText(), "Manufacturer URL : ftp://x/");

    doubleClickRow(r::property_list, 3);
    // Still the one address from the menu: a double click on the ftp row opens nothing. The next
    // one, on row 2, adds the second entry.
    EXPECT_EQ(opener.opened.size(), 1u);
    doubleClickRow(r::property_list, 2);
    EXPECT_EQ(opener.opened, (std::vector<std::string>{"HTTPS://x/", "HTTPS://x/"}));
    drv.snapshot(dialog);
}

} // namespace
