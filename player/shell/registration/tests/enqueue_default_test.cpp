/*
 * Builds the registration data from fake services with the enqueue setting on, and checks that
 * file types and protocols alike then take enqueue as their default verb.
 */
#include <gtest/gtest.h>

#include "player/shell/registration/registration_data.h"
#include "player/shell/registration/tests/support/registration_fakes.h"
#include "player/shell/tests/support/shell_env.h"

namespace {

// The setting is read once per process, so this test sets it before anything
// reads it.
TEST(ShellRegistrationDefaults, EnqueueDefaultMakesEveryShellDefaultEnqueue) {
    shell_test::shell_env env;
    env.store->setConfigBool("core.shell.equeueDefault", true);
    service_ptr_t<input_file_type> types = new service_impl_t<registration_test::fake_file_types>(
        std::vector<registration_test::fake_type>{{"MP3 files", "*.mp3"}, {"WAV files", "*.wav"}});
    service_ptr_t<input_protocol_type> protocol =
        new service_impl_t<registration_test::fake_protocol>("http", "Radio stream");
    // Registration has to come before build, which collects whatever the api holds at that moment.
    env.api.add<input_file_type>(types);
    env.api.add<input_protocol_type>(protocol);
    const shell_registration_data data = shell_registration_data::build("/opt/t/tamberlyne");
    // Stops here on a wrong count, since the loop below would pass on an empty map.
    ASSERT_EQ(data.file_types.size(), 2u);
    for (const auto& [key, type] : data.file_types)
        EXPECT_EQ(type.default_verb, "enqueue") << key;
    // The protocol was given as "http" and the mask as "*.mp3": keys are found whatever their
    // case, and at() throws if one is missing.
    EXPECT_EQ(data.protocols.at("HTTP").default_verb, "enqueue");
    EXPECT_TRUE(data.file_types.at("mp3").verbs.at("enqueue").delegated);
    EXPECT_TRUE(data.file_types.at("mp3").verbs.at("open").delegated);
}

} // namespace
