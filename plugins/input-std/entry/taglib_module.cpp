// The component's TagLib half, opened from the component's own folder the
// first time a tag, a stream's info or a picture is read.
#include <string>

#include "foundation/zcl/paths.h"
#include "platform/system/shared_library.h"
#include "plugins/input-std/taglib_part.h"
#include "sdk/service/component.h"
#include "sdk/service/exceptions.h"

namespace input_std {
namespace {

std::string module_path() {
    const std::string& library = module_component_client::library_path();
    return library.substr(0, zcl::file_path_name_offset(library.c_str())) + taglib_module_name;
}

struct taglib_module {
    platform::shared_library library{module_path(), "Tag support"};
    TAM_LIBRARY_ENTRY(input_std_taglib_part)
    const taglib_part* part = library.loaded() ? input_std_taglib_part(g_core_api) : nullptr;
};

} // namespace

const taglib_part& taglib() {
    static const taglib_module module;
    if (!module.part) throw tamberlyne_io::exception_io_data(module.library.error());
    return *module.part;
}

} // namespace input_std
