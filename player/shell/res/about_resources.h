// The About box's resources: dialog 267 and the logo, data resource 269 of
// type "PNG" linked into the program. Registered with the window layer under
// the shell's resource handle on first use.
#pragma once

#include <cstddef>

#include "platform/ui/core/types.h"

namespace tlyn_shell::res {

inline constexpr int about_dialog = 267;
inline constexpr int about_logo = 269;
inline constexpr const char* about_logo_type = "PNG";

inline constexpr int about_logo_control = 1318;
inline constexpr int about_version = 1316;
inline constexpr int about_credits = 1317;
inline constexpr int about_links = 1313;

// The shell's resource handle with dialog 267 registered. Main thread.
ui::HINSTANCE about_module();

// Bytes of a data resource of the shell.
struct data_resource {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// The resource of that id and type (compared exactly); false, out untouched,
// when there is none. The bytes stay valid for the process. Any thread.
bool load_resource_ex(int id, const char* type, data_resource& out);

// Puts other bytes in place of the resource (null data: none at all). For
// tests of a damaged or missing resource; main thread.
void replace_data_resource(int id, const char* type, const unsigned char* data, std::size_t size);

} // namespace tlyn_shell::res
