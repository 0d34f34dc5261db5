// The process's now-playing album-art service: the picture the playing
// stream's decoder handed over for its track, and the listeners told of each
// new one. Main thread.
#pragma once

#include "sdk/ui/now_playing_album_art.h"

namespace tlyn {

// The one instance, registered as the service of its class.
now_playing_album_art_notify_manager& now_playing_album_art_service();

} // namespace tlyn
