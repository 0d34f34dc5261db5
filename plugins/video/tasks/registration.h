// The analysis services' start-up hooks.
#pragma once

#include "plugins/video/core/ctx.h"

namespace sa {

// Fills a new task's bag: "yk" with the data-API key when one is set,
// "yt_skip_unplayable" with its setting. Registered at stage 10.
void FillAnalysisContext(ctx::Mutable& bag);

} // namespace sa
