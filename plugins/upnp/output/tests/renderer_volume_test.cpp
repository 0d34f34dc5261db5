// Renderer volume against the python3 renderer on loopback: the dB mapping,
// the scale kinds, what SetVolume and SetMute send for the values set, the
// range read from the renderer's description, failures that show the
// renderer's own value, and LastChange and OpenHome events that reach the
// player's callbacks. The program's core (store, console, main-thread queue)
// is the one renderer_stream_test.cpp sets up.
#include "plugins/upnp/output/renderer_identity.h"
#include "plugins/upnp/output/renderer_volume.h"
#include "plugins/upnp/output/tests/support/fake_renderer.h"
#include "plugins/upnp/upnplib/tests/support/gena_publisher.h"
#include "plugins/upnp/upnplib/tests/support/hosted_fixture.h"

#include "foundation/kv/exceptions.h"
#include "foundation/kv/xml_node.h"
#include "sdk/service/core_api.h"
#include "sdk/testing/captured_console.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/test_core_api.h"

#include <gtest/gtest.h>

namespace {

using namespace tlyn::UPnP;

// The cast is unchecked and relies on the test core having registered a held_queue as the main
// thread's queue. Callbacks posted to it wait until a test calls run_all, so a test decides when
// the control sees an answer or an event.
tam_testing::held_queue& mainQueue() {
    service_ptr_t<main_thread_queue> queue;
    EXPECT_TRUE(std_api_try_get(queue));
    return static_cast<tam_testing::held_queue&>(*queue.get_ptr());
}

// Tests also call this for its side effect: a call with the result dropped clears earlier lines,
// so that the next call shows what the step under test logged.
std::vector<std::string> consoleLines() {
    service_ptr_t<console_sink> console;
    EXPECT_TRUE(std_api_try_get(console));
    return static_cast<tam_testing::captured_console&>(*console.get_ptr()).take();
}

// Runs the main thread's queue until the check holds or 10 s pass.
template <typename F> bool settles(F check, double seconds = 10) {
    // The queue runs first, then the check, and the clock comes last. At least one full try is
    // therefore made, and a condition that became true during the last sleep still counts.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        mainQueue().run_all();
        if (check()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Counts what the control tells the player.
struct recordingCallback : output_volume_callback {
    void on_volume_changed(int volume) override { told.push_back(volume); }
    // In the order told, so back() is the latest value. The size shows how often the control
    // called, even when the same value was told twice.
    std::vector<int> told;
};

// An empty argument still gives a well-formed description, one whose state table has no Volume.
std::string scpd(const std::string& volumeVariable) {
    return "<?xml version=\"1.0\"?><scpd "
           "xmlns=\"urn:schemas-upnp-org:service-1-0\"><specVersion><major>1</major>"
           "<minor>0</minor></specVersion><serviceStateTable>" +
           volumeVariable + "</serviceStateTable></scpd>";
}
// The range is pasted in as it stands. An empty string gives a Volume variable without
// allowedValueRange.
std::string volumeVariable(const std::string& range) {
    return "<stateVariable sendEvents=\"no\"><name>Volume</name><dataType>ui2</dataType>" + range +
           "</stateVariable>";
}
// The limits are strings, not numbers, so that a test can also pass "+40" or "lots".
std::string range(const std::string& low, const std::string& high) {
    return "<allowedValueRange><minimum>" + low + "</minimum><maximum>" + high +
           "</maximum><step>1</step></allowedValueRange>";
}

// A JSON text with the quotes of `text` escaped.
std::string json(const std::string& text) {
    // Quotes and backslashes are the two characters escaped, so the text must hold no raw line
    // breaks or other control characters, which JSON does not allow inside a string.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The extra text is one or more ready JSON members without braces or a leading comma. With
// "faults": [] as extra, the result is an object of the form {"scpd": "...", "faults": []}.
std::string config(const std::string& scpdText, const std::string& extra = "") {
    return "{\"scpd\": " + json(scpdText) + (extra.empty() ? "" : ", " + extra) + "}";
}

// Gives the logged arguments of one action in order of arrival. Each entry is the rest of the log
// line after the name, so it begins with a space, and the expected strings in the tests begin with
// one too.
std::vector<std::string> argsOf(const upnptest::fakeRenderer& renderer, const std::string& action) {
    std::vector<std::string> out;
    for (const auto& a : renderer.actions())
        if (a.name == action) out.push_back(a.args);
    return out;
}

// The rows fit ten decibels for each halving: db = 10 * log2(volume / 100), so 50 gives -10 and 25
// gives -20. Volume 0 has no logarithm and is pinned to -100.
TEST(UpnpVolume, DecibelMapping) {
    struct {
        int32_t volume;
        // Volumes outside 0 .. 100 are held at the ends: 150 gives 0 dB like 100, and -5 gives
        // -100 dB like 0.
        float db;
    } const toDb[] = {{50, -10}, {0, -100}, {100, 0}, {150, 0}, {-5, -100}, {25, -20}};
    for (const auto& row : toDb) {
        SCOPED_TRACE(row.volume);
        EXPECT_FLOAT_EQ(volumeToDecibels(row.volume), row.db);
    }
    struct {
        float db;
        // The way back is 100 * 2^(db / 10), rounded to the nearest step: -3 gives 81.2 and so 81,
        // -6 gives 65.98 and so 66. Rounding down would give 65 for the latter. Above 0 dB the
        // result stays at 100.
        int32_t volume;
    } const toVolume[] = {{-10, 50}, {-3, 81}, {0, 100}, {6, 100}, {-100, 0}, {-6, 66}, {-20, 25}};
    for (const auto& row : toVolume) {
        SCOPED_TRACE(row.db);
        EXPECT_EQ(decibelsToVolume(row.db), row.volume);
    }
    EXPECT_EQ(parseVolumeNumber("+5"), 5);
    EXPECT_EQ(parseVolumeNumber("-3"), -3);
    // The lowest 32-bit value has a magnitude one larger than the highest, so a parser that reads
    // the digits first and negates afterwards in 32 bits would fail here.
    EXPECT_EQ(parseVolumeNumber("-2147483648"), INT32_MIN);
    // Refused are an empty text, a sign without digits, trailing characters, a fraction, and
    // 2147483648, which is one past the highest 32-bit value.
    for (const char* bad : {"", "-", "x", "5 ", "2147483648", "1.5"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parseVolumeNumber(bad), KV::invalid_input);
    }
}

TEST(UpnpVolume, ScaleKindsAndTheOwnRendererInDecibels) {
    upnptest::fakeRenderer renderer(false, config(scpd(volumeVariable(range("0", "100")))));
    // The renderer reads its configuration at every request, so this replaces its default volume
    // of 30 before the control exists to ask for it.
    renderer.configure(config(scpd(volumeVariable(range("0", "100"))), "\"values\": {\"volume\": \"50\"}"));
    outputDeviceDesc own = renderer.volumeDevice();
    // The four identity fields are changed on a copy of the description, and own is then pointed
    // at that copy. With these values in place the control reports decibels, while the unchanged
    // device further down gets steps.
    auto ownInfo = std::make_shared<KV::UPnP::deviceInfo>(*own.description);
    ownInfo->fields["modelName"] = ownModelName;
    ownInfo->fields["modelURL"] = ownModelURL;
    ownInfo->fields["manufacturer"] = ownManufacturer;
    ownInfo->fields["manufacturerURL"] = ownManufacturerURL;
    own.description = ownInfo;
    {
        service_ptr_t<volume_control_upnp> control = new service_impl_t<volume_control_upnp>(own);
        EXPECT_EQ(control->get_scale_kind(), output_volume_control::scale_decibels);
        // Until the renderer answered: volume 0, range 0 .. 0.
        EXPECT_EQ(control->get_volume_max(), 0);
        ASSERT_TRUE(settles([&] { return control->get_volume() == 50; }));
        EXPECT_FLOAT_EQ(control->get_volume_db(), -10);
        EXPECT_EQ(control->get_volume_max(), 100);
        // 100 * 2^(-3 / 10) is 81.2, so the renderer is sent 81. The getter is read straight after
        // the call, without running the queue, so the control must keep the new value itself and
        // not wait for an answer.
        control->set_volume_db(-3);
        EXPECT_EQ(control->get_volume(), 81);
        ASSERT_TRUE(renderer.waitFor([&] { return argsOf(renderer, "SetVolume").size() == 1; }));
        EXPECT_NE(argsOf(renderer, "SetVolume")[0].find("\"DesiredVolume\": \"81\""), std::string::npos);
        control->set_volume(0);
        EXPECT_FLOAT_EQ(control->get_volume_db(), -100);
    }
    service_ptr_t<volume_control_upnp> other =
        new service_impl_t<volume_control_upnp>(renderer.volumeDevice());
    EXPECT_EQ(other->get_scale_kind(), output_volume_control::scale_steps);
    service_ptr_t<volume_control_inert> inert = new service_impl_t<volume_control_inert>();
    EXPECT_EQ(inert->get_scale_kind(), output_volume_control::scale_none);

    // A renderer without RenderingControl has no control.
    EXPECT_THROW(
        service_ptr_t<volume_control_upnp>(new service_impl_t<volume_control_upnp>(renderer.device())),
        KV::invalid_input);
}

TEST(UpnpVolume, SetVolumeSendsWhatTheRangeAllows) {
    upnptest::fakeRenderer renderer(false, config(scpd(volumeVariable(range("0", "100")))));
    service_ptr_t<volume_control_upnp> control =
        new service_impl_t<volume_control_upnp>(renderer.volumeDevice());
    recordingCallback callback;
    control->add_callback(&callback);
    // Both conditions are needed. Until the range has arrived it is 0 .. 0, which does not limit,
    // and set_volume(150) would go out as 150.
    ASSERT_TRUE(settles([&] { return control->get_volume_max() == 100 && control->get_volume() == 30; }));
    // Drops what was told while the first answers came in, so that the check below sees just the
    // effect of set_volume.
    callback.told.clear();

    control->set_volume(150);
    EXPECT_EQ(control->get_volume(), 100);
    // The player's own values are not told back to it.
    EXPECT_TRUE(callback.told.empty());
    // This is held to 100 again, which is already the current value, so nothing more is sent. The
    // second set_mute(true) below is dropped in the same way. Comparing whole lists, and not just
    // their first entries, is what checks this.
    control->set_volume(150);
    control->set_mute(true);
    control->set_mute(true);
    ASSERT_TRUE(renderer.waitFor([&] { return argsOf(renderer, "SetMute").size() == 1; }));
    EXPECT_EQ(
        argsOf(renderer, "SetVolume"),
        (std::vector<std::string>{R"( {"InstanceID": "0", "Channel": "Master", "DesiredVolume": "100"})"}));
    EXPECT_EQ(argsOf(renderer, "SetMute"),
              (std::vector<std::string>{R"( {"InstanceID": "0", "Channel": "Master", "DesiredMute": "1"})"}));
    // One GetVolume in the whole test: a set that succeeds does not make the control ask for the
    // volume again.
    EXPECT_EQ(argsOf(renderer, "GetVolume"),
              (std::vector<std::string>{R"( {"InstanceID": "0", "Channel": "Master"})"}));
    // The control holds a plain pointer to the callback. The callback is declared later and so is
    // destroyed first, which means it has to be taken out before the test ends.
    control->remove_callback(&callback);
}

// The rows show three outcomes. A readable range is used as given. A description without a usable
// range falls back to 0 .. 100. One that cannot be fetched or parsed leaves 0 .. 0, which limits
// nothing, and is the case that logs a failure.
TEST(UpnpVolume, RangesFromTheDescription) {
    struct {
        const char* what;
        std::string scpd; // empty: the description is not served
        int32_t min, max;
        int sent; // DesiredVolume after set_volume(150)
        bool failureLogged;
    } const table[] = {
        {"0 .. 0 does not limit", scpd(volumeVariable(range("0", "0"))), 0, 0, 150, false},
        {"no allowedValueRange", scpd(volumeVariable("")), 0, 100, 100, false},
        {"no Volume variable", scpd(""), 0, 100, 100, false},
        {"signed numbers", scpd(volumeVariable(range("-10", "+40"))), -10, 40, 40, false},
        {"an unreadable maximum", scpd(volumeVariable(range("0", "lots"))), 0, 100, 100, false},
        {"not a description", "<html/>", 0, 0, 150, true},
        {"no description", "", 0, 0, 150, true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        // With "{}" the renderer has no scpd entry and answers 404 for /rc.xml.
        upnptest::fakeRenderer renderer(false, row.scpd.empty() ? "{}" : config(row.scpd));
        // Clears the lines of the previous row, which would otherwise count towards this one.
        consoleLines();
        service_ptr_t<volume_control_upnp> control =
            new service_impl_t<volume_control_upnp>(renderer.volumeDevice());
        // The wait is for the volume because three rows keep the range at 0 .. 0, where its
        // arrival could not be seen. Reading the range straight afterwards relies on it being
        // posted ahead of the volume answer.
        ASSERT_TRUE(settles([&] { return control->get_volume() == 30; }));
        EXPECT_EQ(control->get_volume_min(), row.min);
        EXPECT_EQ(control->get_volume_max(), row.max);
        control->set_volume(150);
        ASSERT_TRUE(renderer.waitFor([&] { return argsOf(renderer, "SetVolume").size() == 1; }));
        EXPECT_NE(
            argsOf(renderer, "SetVolume")[0].find("\"DesiredVolume\": \"" + std::to_string(row.sent) + "\""),
            std::string::npos);
        // Comparing the position with 0 accepts the message just at the start of a line.
        bool logged = false;
        for (const auto& line : consoleLines())
            logged |= line.find("[UPnP] UPnP volume range query failure: ") == 0;
        EXPECT_EQ(logged, row.failureLogged);
    }
}

TEST(UpnpVolume, AFailedSetShowsTheRenderersOwnValue) {
    // A faulted action is logged and answered with an error before the renderer stores its value.
    // Its volume therefore stays 30 and its mute stays off.
    upnptest::fakeRenderer renderer(
        false, config(scpd(volumeVariable(range("0", "100"))), "\"faults\": [\"SetVolume\", \"SetMute\"]"));
    service_ptr_t<volume_control_upnp> control =
        new service_impl_t<volume_control_upnp>(renderer.volumeDevice());
    recordingCallback callback;
    control->add_callback(&callback);
    ASSERT_TRUE(settles([&] { return control->get_volume() == 30; }));
    consoleLines();
    control->set_volume(70);
    // The wanted value shows at once, before the renderer has answered. Once the failure comes
    // back, the control returns to what the renderer really has.
    EXPECT_EQ(control->get_volume(), 70);
    ASSERT_TRUE(settles([&] { return control->get_volume() == 30; }));
    // Values the player sets itself are not told to it, but this step back to 30 is, or the player
    // would go on showing 70.
    EXPECT_EQ(callback.told.back(), 30);
    control->set_mute(true);
    EXPECT_TRUE(control->get_mute());
    ASSERT_TRUE(settles([&] { return !control->get_mute(); }));
    // Each message is cut after its first colon and space, because the rest is the error's own
    // text. The order is fixed, since the mute is not set until the volume failure has settled.
    std::vector<std::string> failures;
    for (const auto& line : consoleLines())
        if (line.find("failure") != std::string::npos)
            failures.push_back(line.substr(0, line.find(": ") + 2));
    EXPECT_EQ(failures, (std::vector<std::string>{"[UPnP] UPnP volume set failure: ",
                                                  "[UPnP] UPnP mute set failure: "}));
    control->remove_callback(&callback);
}

// The CALLBACK the renderer was given, as a port on 127.0.0.1.
unsigned callbackPort(const upnptest::fakeRenderer& renderer) {
    std::istringstream lines(renderer.output());
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("SUBSCRIBE ", 0) != 0) continue;
        // The search starts at the host so that the colon of "http:" is not taken. If the host is
        // not in the line, the inner find gives npos, the outer one then finds nothing, and the
        // line is passed over.
        const std::size_t colon = line.find(':', line.find("127.0.0.1"));
        if (colon != std::string::npos) return unsigned(std::stoul(line.substr(colon + 1)));
    }
    // Zero stands for "no subscription yet", and the tests poll until it changes.
    return 0;
}

// The SID is the one the renderer grants to every SUBSCRIBE. Event numbers start at 0 for a new
// subscription and go up by one, so a test passes 0, 1, 2 and so on in the order it sends.
std::string notify(unsigned seq, const std::vector<std::pair<std::string, std::string>>& values) {
    const std::string body = upnptest::propertySet(values);
    return "NOTIFY / HTTP/1.1\r\nHOST: x\r\nNT: upnp:event\r\nNTS: upnp:propchange\r\nSID: "
           "uuid:fake-events\r\nSEQ: " +
           std::to_string(seq) + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The event is a whole XML document carried as text inside the LastChange property, so it is
// escaped here before propertySet wraps it.
std::string lastChange(const std::string& instance, const std::string& inner) {
    const std::string event = "<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/RCS/\"><InstanceID val=\"" +
                              instance + "\">" + inner + "</InstanceID></Event>";
    return KV::xmlEscape(event);
}

TEST(UpnpVolume, LastChangeEventsReachThePlayer) {
    upnptest::fakeRenderer renderer(false, config(scpd(volumeVariable(range("0", "100")))));
    service_ptr_t<volume_control_upnp> control =
        new service_impl_t<volume_control_upnp>(renderer.volumeDevice());
    recordingCallback callback;
    control->add_callback(&callback);
    // Lets the first answer arrive before an event is sent, so that the later changes can come
    // from the events alone.
    ASSERT_TRUE(settles([&] { return control->get_volume() == 30; }));
    ASSERT_TRUE(renderer.waitFor([&] { return callbackPort(renderer) != 0; }));
    const unsigned port = callbackPort(renderer);

    EXPECT_EQ(
        upnptest::rawExchange(
            port,
            notify(0, {{"LastChange", lastChange("0", "<Volume channel=\"Master\" "
                                                      "val=\"44\"/><Mute channel=\"Master\" val=\"1\"/>")}}),
            "127.0.0.1")
            .status,
        200);
    ASSERT_TRUE(settles([&] { return control->get_volume() == 44 && control->get_mute(); }));
    EXPECT_EQ(callback.told.back(), 44);
    // Remembered so that the calls caused by the next three events can be counted.
    const std::size_t told = callback.told.size();

    // Another instance, and values that do not read, change nothing.
    EXPECT_EQ(upnptest::rawExchange(
                  port, notify(1, {{"LastChange", lastChange("1", "<Volume val=\"10\"/>")}}), "127.0.0.1")
                  .status,
              200);
    EXPECT_EQ(upnptest::rawExchange(port, notify(2, {{"LastChange", lastChange("0", "<Volume val=\"x\"/>")}}),
                                    "127.0.0.1")
                  .status,
              200);
    EXPECT_EQ(upnptest::rawExchange(port, notify(3, {{"LastChange", lastChange("0", "<Mute val=\"no\"/>")}}),
                                    "127.0.0.1")
                  .status,
              200);
    // The mute set by the first event goes off again: a Mute value of "no" reads as not muted.
    // This is the one change of the three events that can be waited for, and it was sent after the
    // other two had been answered.
    ASSERT_TRUE(settles([&] { return !control->get_mute(); }));
    EXPECT_EQ(control->get_volume(), 44);
    // The volume is still 44, so the one further call goes with the mute change.
    EXPECT_EQ(callback.told.size(), told + 1);
    control->remove_callback(&callback);
}

// The renderer sends an event with a newer volume before it answers the
// first GetVolume, as a renderer whose volume changes meanwhile does. The
// late answer must not put the older value back.
TEST(UpnpVolume, AnEventOvertakesTheFirstVolumeQuestion) {
    // The property set is put into the configuration as a JSON string. The renderer posts it to
    // the subscriber and waits for the reply before it answers GetVolume.
    const std::string event =
        upnptest::propertySet({{"LastChange", lastChange("0", "<Volume channel=\"Master\" val=\"44\"/>")}});
    upnptest::fakeRenderer renderer(false, config(scpd(volumeVariable(range("0", "100"))),
                                                  "\"eventFirst\": {\"GetVolume\": " + json(event) + "}"));
    service_ptr_t<volume_control_upnp> control =
        new service_impl_t<volume_control_upnp>(renderer.volumeDevice());
    recordingCallback callback;
    control->add_callback(&callback);
    // The range, the event and then the answer (30) are posted.
    ASSERT_TRUE(renderer.waitFor([&] { return mainQueue().size() == 3; })) << renderer.output();
    // Unlike settles, waitFor does not run the queue, so the three callbacks are still held here
    // and now run together in the order posted. The answer of 30 comes last and must not replace
    // 44.
    mainQueue().run_all();
    EXPECT_EQ(control->get_volume(), 44);
    EXPECT_EQ(callback.told.back(), 44);
    control->remove_callback(&callback);
}

TEST(UpnpVolume, OpenHomeVolume) {
    // The OpenHome device has no description URL. Its range comes from the Characteristics action,
    // which the renderer answers with the VolumeMax given here.
    upnptest::fakeRenderer renderer(true, R"({"values": {"VolumeMax": "60", "volume": "70", "mute": "1"}})");
    service_ptr_t<volume_control_openhome> control =
        new service_impl_t<volume_control_openhome>(renderer.volumeDevice());
    EXPECT_EQ(control->get_scale_kind(), output_volume_control::scale_steps);
    // The renderer's 70 is held within its range of 0 .. 60.
    ASSERT_TRUE(settles([&] { return control->get_volume_max() == 60; }));
    // Volume and mute are read without a further wait, so they must be in place as soon as the
    // range shows.
    EXPECT_EQ(control->get_volume(), 60);
    EXPECT_TRUE(control->get_mute());
    control->set_volume(20);
    control->set_mute(false);
    ASSERT_TRUE(renderer.waitFor([&] { return !argsOf(renderer, "SetMute").empty(); }));
    // Each action has its own wait, so the test does not depend on which of the two arrives first.
    ASSERT_TRUE(renderer.waitFor([&] { return !argsOf(renderer, "SetVolume").empty(); }));
    EXPECT_EQ(argsOf(renderer, "SetVolume"), (std::vector<std::string>{R"( {"Value": "20"})"}));
    EXPECT_EQ(argsOf(renderer, "SetMute"), (std::vector<std::string>{R"( {"Value": "0"})"}));

    ASSERT_TRUE(renderer.waitFor([&] { return callbackPort(renderer) != 0; }));
    // OpenHome sends Volume and Mute as properties of their own, without a LastChange document
    // around them. A mute of "2" counts as muted.
    EXPECT_EQ(upnptest::rawExchange(callbackPort(renderer), notify(0, {{"Volume", "12"}, {"Mute", "2"}}),
                                    "127.0.0.1")
                  .status,
              200);
    ASSERT_TRUE(settles([&] { return control->get_volume() == 12 && control->get_mute(); }));
}

TEST(UpnpVolume, QuietModeGivesTheInertControl) {
    auto& test = static_cast<tam_testing::test_core_api&>(*g_core_api);
    test.quiet_mode = true;
    consoleLines();
    service_ptr_t<output_entry_upnp> entry = new service_impl_t<output_entry_upnp>();
    service_ptr got;
    // The call succeeds even though the real control cannot be made: the failure is logged and the
    // caller is handed the inert control instead.
    EXPECT_TRUE(entry->get_volume_control(got, GUID{1, 2, 3, {4}}));
    // The flag sits in the core that the other tests share, so it is put back before the first
    // assertion that could leave the test early.
    test.quiet_mode = false;
    service_ptr_t<output_volume_control> control;
    ASSERT_TRUE(got.is_valid() && got->service_query_t(control));
    EXPECT_EQ(control->get_scale_kind(), output_volume_control::scale_none);
    // The inert control takes the call and ignores it; its volume stays 0.
    control->set_volume(40);
    EXPECT_EQ(control->get_volume(), 0);
    EXPECT_EQ(consoleLines(), (std::vector<std::string>{
                                  "[UPnP] UPnP volume control instantiation failure: Shutdown in progress"}));
}

} // namespace
