// A picture kept as a module's resource, decoded by the program's picture
// codec. Window side: resources are the window layer's. Any thread.
#pragma once

#include <optional>
#include <string_view>

#include "platform/ui/core/types.h"
#include "plugins/video/sdk/image_codec.h"

namespace zu::art {

// The decoded resource of that name and type of the module; none when the
// module has no such resource, it is empty, or its bytes are no picture.
// The pixels are always the caller's own: nothing stays tied to the
// resource's bytes.
std::optional<img::Pixels> ImageFromResource(ui::HINSTANCE module, std::string_view name, std::string_view type);

} // namespace zu::art
