// The selection viewers' choice between the selection and the playing track.
#include "player/shell/ui/prefer_now_playing.h"

namespace tlyn_shell {

config_bool_value cfg_prefer_now_playing(guid_cfg_prefer_now_playing, false);

} // namespace tlyn_shell
