// The scanner service: scan instances built from the meters and their
// results, which merge into album values.
#pragma once
#include <memory>

#include "player/tools/replaygain/meters/loudness_meter.h"
#include "sdk/playback/replaygain_scanner.h"

// An instance built from explicit settings (the service reads them from the
// configuration); flags as replaygain_scan_instance's.
replaygain_scan_instance::ptr rg_scan_instance_create(const rg_meter_settings& settings, uint32_t flags);

// A result from its parts; loudness may be null.
replaygain_scan_result::ptr rg_scan_result_create(std::shared_ptr<const rg_loudness_result> loudness,
                                                  float peak);
