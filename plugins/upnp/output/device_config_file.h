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
// Loads or refreshes the parsed file: kept for a second after a load, then
// read again only when its time stamp changed. A missing file is created with
// the default text. Failures to create, stat or read it throw. Caller holds
// quirkLock().
void loadDeviceConfig();
// Forgets the loaded file, so the next load reads it at once (tests). Caller
// holds quirkLock().
void resetDeviceConfig();
// The text a missing file is created with (CR LF lines, without the mark).
const std::string& defaultDeviceConfigText();
// The file's bytes as UTF-8: after a UTF-8 byte-order mark (dropped) or when
// valid UTF-8 as they are, else converted from windows-1252.
std::string decodeDeviceConfigText(std::string content);
// The effective quirks of a device under the loaded file. Caller holds
// quirkLock().
KV::UPnP::deviceQuirks quirksFor(const KV::UPnP::deviceInfo& device);

} // namespace tlyn::UPnP
