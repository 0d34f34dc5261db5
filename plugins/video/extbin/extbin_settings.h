// The outside-program settings kept by GUID only: the sources of the
// members without a key and the paths of every "external" choice but the
// script engine's (which is keyed, in the catalogue beside the keyed
// sources). madVR's two keep their GUIDs so stored profiles still read, but
// no member uses them on this system.
#pragma once

#include "plugins/video/core/cfgex.h"
#include "plugins/video/core/cfgex_legacy.h"
#include "plugins/video/core/setting_enums.h"

namespace extbin {
enum class LavSource : int { system = 0, external, managed, none };
enum class LibcurlSource : int { internal = 0, external };
enum class MadvrSource : int { system = 0, external, none, managed };
enum class VsfilterSource : int { none = 0, external, managed, system };
} // namespace extbin

namespace settings {

extern cfgex::enum_t<extbin::LavSource> lav_source;
extern cfgex::enum_t<extbin::LibcurlSource> libcurl_source;
extern cfgex::enum_t<extbin::MadvrSource> madvr_source;
extern cfgex::enum_t<extbin::VsfilterSource> vsfilter_source;

extern cfg_var_legacy::cfg_string ffmpeg_path;
extern cfg_var_legacy::cfg_string lav_path;
extern cfg_var_legacy::cfg_string libcurl_path;
extern cfg_var_legacy::cfg_string madvr_path;
extern cfg_var_legacy::cfg_string vsfilter_path;
extern cfg_var_legacy::cfg_string ytdl_path;

} // namespace settings
