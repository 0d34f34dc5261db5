// Settings whose stored name changed: a profile written before the change
// keeps its value under the old name until start-up moves it.
#pragma once

namespace tlyn {
class configStore;
}

namespace tlyn_core {

// Moves the value of every configuration variable whose GUID changed from the
// store name made from the old GUID to the one made from the new (see
// tlyn::moveConfigSetting). Cheap once done: the old names then hold nothing.
// Main thread, at start-up, before the settings are first read.
void move_renamed_settings(tlyn::configStore& store);

} // namespace tlyn_core
