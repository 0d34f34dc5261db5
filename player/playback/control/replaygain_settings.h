// The ReplayGain settings service: the 16-byte record in the configuration
// store, its listeners, and the hand-over of every change to the playback
// engine; its panel and dialog are in replaygain_settings_ui.h.
#pragma once

#include <functional>

#include "sdk/metadb/file_info.h"

class replaygain_settings_manager_v2;

namespace tlyn {

// The one service, which the module registers. Any thread.
replaygain_settings_manager_v2& replaygain_settings_service();

// Receives every record set_settings stores, before the listeners hear of
// it. Playback control installs it while it owns an engine and removes it
// (an empty function) when it drops the engine. Main thread.
void replaygain_settings_set_engine_sink(std::function<void(const replaygain_mode_settings&)> sink);

// Source mode 2 (album), processing mode 1 (apply gain), preamps 0 dB.
replaygain_mode_settings replaygain_settings_defaults();

} // namespace tlyn
