// What the plug-in's lowest layers ask of the host they run in: the folder of
// the loaded module file and the system's name. Declared here so that core/
// can use them; the SDK layer (sdk/sdk_layer.cpp) implements them.
#pragma once

#include <string>

namespace deridod_sdk {

// The folder of the loaded module file, ending in '/'; empty until the
// player has named it. Any thread; does not block.
std::string ModuleFolder();

// The system's name and release ("Linux 6.1.0-18-amd64"); "??" when unknown.
// Any thread; does not block.
std::string GetOsVersionText();

} // namespace deridod_sdk
