// A video window's player chain, innermost first: the common layer (the
// graph and the canvas's message map), the system renderer layer, and the
// plug-in's own layer outermost. The madVR layer is never stacked: madVR
// cannot be had on this system. Every open and the window's creation make a
// new chain; nothing is shared between windows. Main thread.
#pragma once

#include <memory>

#include "plugins/video/input/graph/renderers/ds_player_render_video.h"
#include "plugins/video/input/player/ds_player_zu.h"

namespace zu::video {

std::shared_ptr<DsPlayerZu> MakePlayer(std::weak_ptr<graph::DsFrameMessageMap> canvas,
                                       DsPlayerZuParts parts = DsPlayerZuParts::Defaults(),
                                       graph::RendererFactory renderers = graph::DefaultRendererFactory());

} // namespace zu::video
