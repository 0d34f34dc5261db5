// Byte resources of a module, found by type and name. A module here carries
// no resource section: it registers its resources as data when it loads,
// as it registers its dialog templates and accelerator tables. Any thread.
#pragma once

#include <span>
#include <string_view>

#include "platform/ui/core/types.h"

namespace ui {

struct resource_tag;
using HRSRC = const resource_tag*;
struct resource_data_tag;
using HRSRCDATA = const resource_data_tag*;

// Registers the bytes as the module's resource of that type and name. The
// bytes stay the caller's and must outlive the registration (static data).
// Type and name compare without regard to ASCII case. FALSE when the module
// already has a resource of that type and name, or either is empty.
BOOL register_resource(HINSTANCE module, std::string_view type, std::string_view name, std::span<const BYTE> bytes);
// Ends a registration; FALSE when there was none. Handles found before name
// nothing afterwards.
BOOL unregister_resource(HINSTANCE module, std::string_view type, std::string_view name);

// The module's resource of that name and type; null (last error ENOENT) when
// it has none.
HRSRC FindResource(HINSTANCE module, std::string_view name, std::string_view type);
// The resource's bytes as a handle for LockResource; null for a handle that
// names no resource of the module.
HRSRCDATA LoadResource(HINSTANCE module, HRSRC resource);
// The first byte; null for an empty resource or a handle that names no
// registered resource (null, or unregistered since).
const void* LockResource(HRSRCDATA data);
// The byte count; 0 for a handle that names no resource of the module.
DWORD SizeofResource(HINSTANCE module, HRSRC resource);

} // namespace ui
