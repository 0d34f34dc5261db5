// Advanced settings of track metadata that live outside the Properties
// dialog's own pages.
#include "sdk/config/advconfig_impl.h"

namespace {

// Read by the folder walk of playlist loading and by the media library.
advconfig_checkbox_factory
    g_see_hidden_files("Include hidden files and folders when adding folders or scanning the "
                       "media library",
                       "core.seeHiddenFiles", advconfig_see_hidden_files_guid, advconfig_branch_tools, 200.0,
                       false, 32);

} // namespace
