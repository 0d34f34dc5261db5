// The component update check in the real program, as a user meets it: a
// user component "Demo" 1.0 is installed, the update service (the HTTPS
// stand-in on loopback, signing its replies with a key of the test's) offers
// 2.0, Help's "Check for component updates" opens Preferences at the
// Components page and shows the offer, OK and Apply stage it; the user
// answers the restart question on the desktop (a private X server), and the
// restarted program's page reports the new version.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/zcl/format.h"
#include "platform/shared/tests/signing_keys.h"
#include "platform/ui/testing/private_x_server.h"
#include "player/core/config/config_store.h"
#include "player/core/tests/support/web_service_stub.h"
#include "player/shell/components/updates/component_updates.h"
#include "player/shell/res/components_dialogs.h"
#include "plugins/ui-std/tests/support/preferences_box.h"

using namespace startup_test;

namespace {

namespace r = tlyn_shell::res;

std::string demo_build(const char* version) {
    return std::string(TAM_TEST_BINARY_DIR) + "/tests/demo_" + version + "/tam_demo.so";
}

std::string b64(const std::string& text) {
    zcl::stringLite out;
    zcl::base64_encode(out, text.data(), text.size());
    return out.c_str();
}

// The service and the profile of a check that offers Demo 2.0 over the
// installed 1.0.
struct offer_of_demo_2 {
    explicit offer_of_demo_2(preferences_box& box) {
        const std::string installed = box.profile() + "/user-components-x64/tam_demo";
        fs::create_directories(installed);
        fs::copy_file(demo_build("1_0"), installed + "/tam_demo.so");
        ok = keys.ok;
        stub.sign_replies(keys.folder + "/private.pem");
        const std::string staging = box.root + "/package";
        fs::create_directories(staging);
        fs::copy_file(demo_build("2_0"), staging + "/tam_demo.so");
        ok = ok && std::system(("cd '" + staging + "' && zip -q tam_demo.zip tam_demo.so").c_str()) == 0;
        fs::copy_file(staging + "/tam_demo.zip", stub.served_file("/p/tam_demo.zip"));
        const std::string sha1 = tlyn_shell::package_file_sha1(staging + "/tam_demo.zip");
        stub.reply("tam_demo\tDemo\t1.0\t2.0\t2025-01-02\t/info/tam_demo\tAuthor\t" + b64("* faster") + "\t" +
                   sha1 + "\t/p/tam_demo.zip\n");
        config_store_impl::options options;
        options.folder = box.profile();
        options.poster = [](std::function<void()> f) { f(); };
        service_ptr_t<config_store_impl> store = new service_impl_t<config_store_impl>(options);
        store->setConfigString("core.webServices.host", stub.host().c_str());
        store->setConfigString("core.webServices.publicKey", keys.public_pem.c_str());
        store->shutdown();
        // The program trusts the stand-in's authority as this process does.
        const char* authority = std::getenv("SSL_CERT_FILE");
        ok = ok && authority;
        if (authority) box.extra_env.push_back(std::string("SSL_CERT_FILE=") + authority);
    }
    shared_test::signing_keys keys;
    core_test::web_service_stub stub;
    bool ok = false;
};

// Without a display nobody can answer the offer: the exit asked for while it
// is open ends the program, and the next start finds a clean end.
TEST(ComponentUpdateProgram, WithoutADisplayAnExitEndsTheProgramWhileTheOfferIsOpen) {
    if (std::system("command -v zip >/dev/null && command -v openssl >/dev/null") != 0)
        GTEST_SKIP() << "zip or openssl is not installed";
    preferences_box box;
    offer_of_demo_2 service(box);
    ASSERT_TRUE(service.ok);
    child instance = box.start_instance();
    EXPECT_EQ(box.start({"/command:Check for component updates"}).exit_code(), 0);
    const std::string caption = r::updates_caption;
    ASSERT_TRUE(
        wait_until([&] { return box.ask_probe("/prefsprobe-window:" + caption, "window") == caption; }, 180))
        << box.log();
    EXPECT_EQ(box.start({"/exit"}).exit_code(), 0);
    EXPECT_EQ(instance.exit_code(60), 0) << instance.output() << box.log();
    child next = box.start({"/exit"});
    EXPECT_EQ(next.exit_code(), 0);
    EXPECT_EQ(next.output().find("ended abnormally"), std::string::npos) << next.output();
}

TEST(ComponentUpdateProgram, AnOfferedVersionTakenInTheDialogRunsAfterTheRestart) {
    if (std::system(
            "command -v zip >/dev/null && command -v openssl >/dev/null && command -v Xvfb >/dev/null && "
            "command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "zip, openssl, Xvfb or xdotool is not installed";
    preferences_box box;
    offer_of_demo_2 service(box);
    ASSERT_TRUE(service.ok);
    core_test::web_service_stub& stub = service.stub;
    ui_testing::private_x_server server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    box.extra_env.push_back("DISPLAY=" + server.display());

    {
        child first = box.start_instance();
        EXPECT_EQ(box.start({"/command:Check for component updates"}).exit_code(), 0);
        // The check ends in the dialog; OK takes the ticked offer.
        std::string ok;
        ASSERT_TRUE(wait_until(
            [&] {
                return (ok = box.ask_probe(std::string("/prefsprobe-ok:") + r::updates_caption, "ok")) !=
                       "failed";
            },
            180))
            << ok << box.log();
        ASSERT_TRUE(stub.wait_for_requests(2)) << box.log();
        EXPECT_EQ(stub.request(1).rfind("POST /update-components ", 0), 0u) << stub.request(1);
        EXPECT_NE(stub.request(1).find("tam_demo"), std::string::npos) << stub.request(1);
        EXPECT_EQ(stub.request(2).rfind("GET /p/tam_demo.zip ", 0), 0u) << stub.request(2);
        EXPECT_TRUE(box.shown_page().ends_with(std::string(" ") + r::components_page_name)) << box.log();
        std::string apply;
        ASSERT_TRUE(wait_until(
            [&] { return (apply = box.ask_probe("/prefsprobe-apply", "apply")) == "pressed"; }, 120))
            << apply << box.log();
        EXPECT_EQ(answer_the_restart_question(server.display()), 0) << box.log();
        // The instance ends by itself and a new one starts, installing what
        // Apply kept.
        EXPECT_EQ(first.exit_code(180), 0) << first.output() << box.log();
    }
    ASSERT_TRUE(wait_until([&] { return box.startups() == 2 && box.probe_pids().size() == 2; }, 180))
        << box.log();
    const pid_t restarted = box.probe_pids().back();
    EXPECT_EQ(box.start({"/command:Preferences"}).exit_code(), 0);
    EXPECT_EQ(box.ask_probe(std::string("/prefsprobe-open:") + r::components_page_name, "opened"),
              r::components_page_name);
    std::string report;
    EXPECT_TRUE(wait_until(
        [&] {
            if (box.ask_probe("/prefsprobe-click:" + std::to_string(r::components_copy_report), "clicked")
                    .starts_with("failed"))
                return false;
            report = box.ask_probe("/prefsprobe-clipboard", "clipboard");
            return report.find("tam_demo.so") != std::string::npos;
        },
        120))
        << report << box.log();
    EXPECT_NE(report.find("\\r\\n    Demo 2.0\\r\\n"), std::string::npos) << report;
    EXPECT_EQ(box.start({"/exit"}).exit_code(), 0);
    EXPECT_TRUE(wait_until([&] { return !preferences_box::running(restarted); }, 180)) << box.log();
}

} // namespace
