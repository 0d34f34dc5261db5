// The AC line read from a sysfs tree made by the test.
#include "platform/system/power_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

struct supply {
    const char* name;
    const char* type;
    const char* online; // nullptr: no such file
};

struct ac_case {
    const char* what;
    std::vector<supply> supplies;
    bool on_ac;
};

// A supply counts only when its type is Mains and its online file reads 1. A battery with online 1
// does not, and one online mains supply is enough whatever stands beside it.
TEST(IsOnAcPower, TrueOnlyForAMainsSupplyThatIsOnline) {
    const std::vector<ac_case> cases = {
        {"mains online", {{"AC", "Mains", "1"}}, true},
        {"mains offline", {{"AC", "Mains", "0"}}, false},
        {"mains without online", {{"AC", "Mains", nullptr}}, false},
        {"battery only", {{"BAT0", "Battery", "1"}}, false},
        {"battery beside online mains", {{"BAT0", "Battery", "1"}, {"ADP1", "Mains", "1"}}, true},
        {"no supplies", {}, false},
    };
    for (const ac_case& c : cases) {
        // The process id keeps parallel runs apart. The cases of one run share the path, so each
        // must remove its tree, or its supplies would show up in the next case.
        const std::filesystem::path root =
            std::filesystem::temp_directory_path() / ("tam-sysfs-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "class" / "power_supply");
        for (const supply& s : c.supplies) {
            const auto dir = root / "class" / "power_supply" / s.name;
            std::filesystem::create_directories(dir);
            std::ofstream(dir / "type") << s.type << "\n";
            // A null online leaves the file out altogether, which is a different case from a file
            // holding 0.
            if (s.online) std::ofstream(dir / "online") << s.online << "\n";
        }
        EXPECT_EQ(platform::is_on_ac_power(root.string()), c.on_ac) << c.what;
        std::filesystem::remove_all(root);
    }
    EXPECT_FALSE(platform::is_on_ac_power("/nonexistent-sysfs-root"));
}

} // namespace
