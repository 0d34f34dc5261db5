// The drivers built into the host, listed ahead of those of the list file.
#pragma once

#include "asio-host/driver_list.h"

#include <memory>
#include <optional>

namespace asiohost {

// The entry of the built-in driver, when the host was built with one.
std::optional<driverEntry> builtinDriverEntry();

// A new, uninitialised instance of the built-in driver; nullptr when there is none.
std::unique_ptr<driverHandle> createBuiltinDriver(const clsid& id);

} // namespace asiohost
