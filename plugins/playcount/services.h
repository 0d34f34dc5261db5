// The check that the component was installed under its own file name.
#pragma once

#include <string>

#include "sdk/service/component.h"

namespace playcount {

inline constexpr const char* expected_file_name = "tam_playcount.so";

// True when actual is expected_file_name, letter case included; otherwise
// a crash-log event names both and the answer is false.
bool installed_file_name_check(const std::string& actual);

// Checks the name of the file the running code was loaded from (dladdr).
class playcount_installation_validator : public component_installation_validator {
public:
    bool is_installed_correctly() override;
};

} // namespace playcount
