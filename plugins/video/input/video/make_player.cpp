// The player chain of a video window.
#include "plugins/video/input/video/make_player.h"

namespace zu::video {

// The canvas is held weakly, so the chain does not keep it alive.
std::shared_ptr<DsPlayerZu> MakePlayer(std::weak_ptr<graph::DsFrameMessageMap> canvas, DsPlayerZuParts parts,
                                       graph::RendererFactory renderers) {
    auto common = std::make_shared<graph::DsPlayerCommon>();
    auto render = std::make_shared<graph::DsPlayerRenderVideo>(common, std::move(renderers));
    auto player = std::make_shared<DsPlayerZu>(render, std::move(parts));
    // Comes last because it needs the outermost layer's finished shared_ptr, which a constructor
    // could not yet hand out.
    graph::DsPlayerBase::SetHost(player, std::move(canvas));
    return player;
}

} // namespace zu::video
