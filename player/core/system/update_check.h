// The Help menu's check for a newer version of the program: one HTTPS GET
// of "/update-core?version=<version>" on the web-service host, answered by
// one byte ("0" none, "1" a newer version), run as a modeless threaded
// process; a newer version opens the download page, anything else shows a
// popup.
#pragma once

#include <string>

#include "foundation/zcl/guid.h"

namespace tlyn_core {

inline constexpr GUID guid_command_check_for_update = {
    0x49403A1A, 0x829D, 0x4B1A, {0xB0, 0x85, 0xF8, 0xBF, 0x77, 0x72, 0x90, 0xAC}};
// The advanced settings branch "Update" and its checkbox "update.checkForBeta".
inline constexpr GUID guid_branch_update = {
    0xFD8FEAE0, 0x6E02, 0x4C2A, {0x8A, 0xE6, 0xF2, 0x2F, 0x36, 0x32, 0x18, 0xBE}};
inline constexpr GUID guid_setting_check_for_beta = {
    0xDB46A577, 0x9E0B, 0x4ACF, {0x9B, 0x59, 0xDD, 0x54, 0x6B, 0xDD, 0x1C, 0x0B}};

// Starts a check. Main thread; returns at once.
void start_update_check();

// The address a check asks: "https://<host>/update-core?version=<escaped
// version>" and "&beta" when beta is true. Throws exception_io when no
// web-service host is set. Any thread.
std::string update_check_address(bool beta);

} // namespace tlyn_core
