/*
 * Finds a module's resource, loads and locks it, and hands its bytes and size straight to the
 * picture decoder; a missing, unreadable or empty resource ends as none before decoding.
 */
#include "plugins/video/album/art/ui/image_resource.h"

#include "platform/ui/core/resources.h"
#include "plugins/video/album/art/image_helpers.h"

namespace zu::art {

std::optional<img::Pixels> ImageFromResource(ui::HINSTANCE module, std::string_view name, std::string_view type) {
    const ui::HRSRC found = ui::FindResource(module, name, type);
    if (!found) return std::nullopt;
    const ui::DWORD size = ui::SizeofResource(module, found);
    const void* bytes = ui::LockResource(ui::LoadResource(module, found));
    if (!bytes || size == 0) return std::nullopt;
    return ImageFromMemory(bytes, size);
}

} // namespace zu::art
