// The component's TagLib half, opened from the component's own folder the
// first time a tag, a stream's info or a picture is read.
#include <dlfcn.h>

#include <string>

#include "platform/system/shared_library.h"
#include "plugins/input-std/taglib_part.h"
#include "sdk/service/exceptions.h"
#include "sdk/service/service.h"

namespace input_std {
namespace {

std::string module_path() {
    Dl_info self{};
    std::string folder;
    if (::dladdr(reinterpret_cast<void*>(&module_path), &self) && self.dli_fname) {
        folder = self.dli_fname;
        folder.erase(folder.find_last_of('/') + 1);
    }
    return folder + taglib_module_name;
}

struct taglib_module {
    platform::shared_library library{module_path(), "Tag support"};
    TAM_LIBRARY_ENTRY(input_std_taglib_part)
    const taglib_part* part = library.loaded() ? input_std_taglib_part(g_core_api) : nullptr;
};

} // namespace

const taglib_part& taglib() {
    static const taglib_module module;
    if (!module.part) throw tamberlyne_io::exception_io_data(module.library.error().c_str());
    return *module.part;
}

} // namespace input_std
