// The ReplayGain settings service over a real configuration store: the
// stored record's bytes, a damaged record, the order in which a change is
// announced, and listeners that leave while being told.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "platform/system/main_loop.h"
#include "player/playback/control/replaygain_settings.h"
#include "sdk/playback/replaygain_settings_manager.h"
#include "player/playback/tests/support/playback_test_env.h"

using namespace playback_test;

namespace {

// The tests read and plant the raw record under this key, past the service. If the service stored
// under another key, stored_bytes() would answer "(none)".
const std::string record_key = "cfg_var.C70F0A8C-3CD5-4BA9-88CD-CC161A87A00E";

// Compares memory and not values, so 0.0f and -0.0f would differ, and the comparison with a
// 16-byte string also pins the size of the struct.
std::string bytes_of(const replaygain_mode_settings& s) {
    std::string out(sizeof(s), '\0');
    std::memcpy(out.data(), &s, sizeof(s));
    return out;
}

replaygain_mode_settings settings(uint32_t source, uint32_t processing, float without_rg, float with_rg) {
    replaygain_mode_settings s;
    s.source_mode = source;
    s.processing_mode = processing;
    s.preamp_without_rg = without_rg;
    s.preamp_with_rg = with_rg;
    return s;
}

// Writes what it hears into a shared journal; may leave on its first call.
class journal_listener : public replaygain_settings_listener {
public:
    // Keeps a reference to the journal, so the journal has to be declared before its listeners.
    journal_listener(std::string name, std::vector<std::string>& journal)
        : m_name(std::move(name)), m_journal(journal) {}
    // The source mode alone is written, which is why successive changes in one test use different
    // ones. With leave_when_told set, service must be set too.
    void on_settings_changed(const replaygain_mode_settings& s) override {
        m_journal.push_back(m_name + " " + std::to_string(s.source_mode));
        if (leave_when_told) service->remove_listener(this);
    }
    bool leave_when_told = false;
    replaygain_settings_manager_v2* service = nullptr;

private:
    std::string m_name;
    std::vector<std::string>& m_journal;
};

class ReplayGainSettings : public ::testing::Test {
protected:
    ReplayGainSettings() {
        // The factories have to be registered before get() can find the service. The v2 interface
        // is queried because the tests add and remove listeners through it.
        core().add_factories(service_factory_base::list_head());
        service_ptr_t<replaygain_settings_manager> found = replaygain_settings_manager::get();
        EXPECT_TRUE(found->service_query_t(manager));
    }
    ~ReplayGainSettings() override {
        // A sink set by a test refers to that test's local journal, which is gone by now, so it
        // must not stay installed.
        tlyn::replaygain_settings_set_engine_sink({});
        core().reset();
    }

    std::string stored_bytes() {
        tlyn::memBlock::ptr block = env.store->getConfigBlob(record_key.c_str(), nullptr);
        if (!block.is_valid()) return "(none)";
        return std::string(static_cast<const char*>(block->data()), block->size());
    }

    scope env;
    service_ptr_t<replaygain_settings_manager_v2> manager;
};

TEST_F(ReplayGainSettings, AFreshStoreGivesAlbumGainApplied) {
    // Nines in all four fields would show up in the bytes if get_settings left one unwritten.
    replaygain_mode_settings s = settings(9, 9, 9, 9);
    manager->get_settings(s);
    // The length is given because the literal contains zero bytes; without it the string would end
    // after \x02. Read as little-endian: source mode 2, processing mode 1, both preamps 0.0.
    const std::string expected("\x02\0\0\0\x01\0\0\0\0\0\0\0\0\0\0\0", 16);
    EXPECT_EQ(bytes_of(s), expected);
    manager->get_defaults(s);
    EXPECT_EQ(bytes_of(s), expected);
}

TEST_F(ReplayGainSettings, SetSettingsStoresTheSixteenBytes) {
    const replaygain_mode_settings chosen = settings(1, 2, -3.5f, 6.0f);
    manager->set_settings(chosen);
    EXPECT_EQ(stored_bytes(), bytes_of(chosen));
    replaygain_mode_settings back;
    manager->get_settings(back);
    EXPECT_EQ(bytes_of(back), bytes_of(chosen));
}

TEST_F(ReplayGainSettings, AStoredRecordOfAnotherLengthReadsAsZeros) {
    // One length below sixteen and one above. The result is all zeros, source mode 0, and not the
    // defaults, which have source mode 2.
    for (const std::string& damaged : {std::string("\x01\x02\x03", 3), std::string(20, '\x05')}) {
        env.store->setConfigBlob(record_key.c_str(), damaged.data(), damaged.size());
        replaygain_mode_settings s = settings(9, 9, 9, 9);
        manager->get_settings(s);
        EXPECT_EQ(bytes_of(s), std::string(16, '\0')) << damaged.size();
    }
}

TEST_F(ReplayGainSettings, PlaybackHearsFirstThenTheListenersInOrder) {
    std::vector<std::string> journal;
    tlyn::replaygain_settings_set_engine_sink([&](const replaygain_mode_settings& s) {
        journal.push_back("engine " + std::to_string(s.source_mode));
    });
    journal_listener a("a", journal), b("b", journal);
    manager->add_listener(&a);
    manager->add_listener(&b);
    manager->set_settings(settings(3, 1, 0, 0));
    EXPECT_EQ(journal, (std::vector<std::string>{"engine 3", "a 3", "b 3"}));
    // The service was given the addresses of stack objects, so they leave before the test returns.
    manager->remove_listener(&a);
    manager->remove_listener(&b);
}

TEST_F(ReplayGainSettings, AListenerThatLeavesWhileToldDoesNotStopTheOthers) {
    std::vector<std::string> journal;
    journal_listener a("a", journal), b("b", journal), c("c", journal);
    b.leave_when_told = true;
    b.service = manager.get_ptr();
    manager->add_listener(&a);
    manager->add_listener(&b);
    manager->add_listener(&c);
    manager->set_settings(settings(1, 1, 0, 0));
    manager->set_settings(settings(2, 1, 0, 0));
    // b removes itself inside its first call, yet c still hears that change. The second change
    // reaches a and c, and b needs no removal at the end.
    EXPECT_EQ(journal, (std::vector<std::string>{"a 1", "b 1", "c 1", "a 2", "c 2"}));
    manager->remove_listener(&a);
    manager->remove_listener(&c);
}

} // namespace
