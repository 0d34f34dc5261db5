// The picture save dialog and its background write.
#include "sdk/ui/image_save_dialog.h"

#include <string>

#include "foundation/kv/image_info.h"
#include "foundation/kv/stream.h"
#include "foundation/zcl/utf8.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/service/abort_callback.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/ui/file_dialog.h"

namespace tlyn {

imageSaveTypes imageSaveTypesOf(const memBlock::ptr& picture) {
    imageSaveTypes out{"All files|*.*", ""};
    try {
        KV::streamInMemory stream(picture->data(), picture->size());
        const KV::imageInfo info = KV::readImageInfo(stream);
        if (!info.name) return out;
        std::string label = zcl::string_upper(info.name).c_str();
        if (label == "WEBP") label = "WebP";
        std::string extension = zcl::string_lower(info.name).c_str();
        if (label == "JPEG XL") extension = "jxl";
        std::string pattern = "*." + extension;
        if (extension == "jpeg") {
            extension = "jpg";
            pattern = "*.jpg;*.jpeg";
        }
        out.types = label + " files|" + pattern;
        out.extension = extension;
    } catch (const std::exception&) {
        // A picture that cannot be read is offered as any file.
    }
    return out;
}

bool imageSaveDialog(const memBlock::ptr& picture, platform::window_handle parent, const char* folder) {
    const imageSaveTypes offered = imageSaveTypesOf(picture);
    std::string path;
    if (!fileDialogRun(parent, offered.types.c_str(),
                       offered.extension.empty() ? nullptr : offered.extension.c_str(), "Export picture file",
                       folder, path, true))
        return false;
    splitTask([picture, path] {
        try {
            tamberlyne_io::file_ptr file;
            tamberlyne_io::filesystem::g_open_timed(file, path.c_str(), tamberlyne_io::open_mode_write_new,
                                                    0.5, tamberlyne_io::g_abort_dummy);
            file->write(picture->data(), picture->size(), tamberlyne_io::g_abort_dummy);
        } catch (const std::exception& e) {
            const std::string message = std::string("Could not write the image file: ") + e.what();
            postToMainThread([message] { popup_message_show(message.c_str(), "Information", 0); });
        }
    });
    return true;
}

} // namespace tlyn
