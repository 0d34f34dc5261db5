// The quirk file in the profile folder, "tam_out_upnp-config-v2.txt", as the
// device list reads it: loaded at first use, read again at most once a
// second and only when its time stamp changed.
#pragma once

#include "plugins/upnp/output/device_quirks.h"

#include <mutex>
#include <string>

namespace tlyn::UPnP {

// The profile folder and the file name.
std::string deviceConfigPath();
// Held around loadDeviceConfig and quirksFor.
std::mutex& quirkLock();
// Loads or refreshes the parsed file. A missing or unreadable file leaves no
// blocks. Caller holds quirkLock().
void loadDeviceConfig();
// The effective quirks of a device under the loaded file. Caller holds
// quirkLock().
KV::UPnP::deviceQuirks quirksFor(const KV::UPnP::deviceInfo& device);

} // namespace tlyn::UPnP
