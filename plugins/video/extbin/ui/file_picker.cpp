// The file picker over the player's file-dialog service, and the chooser
// the outside programs' "External" items reach through ChoosePath.
#include "plugins/video/extbin/ui/file_picker.h"

#include "sdk/service/component.h"
#include "sdk/service/initquit.h"
#include "sdk/ui/file_dialog.h"

namespace extbin {

std::optional<std::string> shellBrowseForFile(const FileFilters& filters, platform::window_handle owner,
                                              const std::string& start_folder) {
    if (filters.empty()) return std::nullopt;
    std::string types;
    for (const auto& [name, pattern] : filters) {
        if (!types.empty()) types += '|';
        types += name + '|' + pattern;
    }
    std::string path;
    if (!tlyn::fileDialogRun(owner, types.c_str(), nullptr, nullptr, start_folder.c_str(), path, false))
        return std::nullopt;
    if (path.empty()) return std::nullopt;
    return path;
}

namespace {

std::optional<std::string> ChooseFolder(const PathRequest& request) {
    tlyn::fileDialogProvider::ptr provider;
    if (!std_api_try_get(provider)) return std::nullopt;
    const service_ptr made = provider->setupFolder();
    tlyn::fileDialogSetup::ptr setup;
    if (made.is_empty() || !made->service_query_t(setup)) return std::nullopt;
    setup->setParent(request.parent);
    if (!request.start_folder.empty()) setup->setDirectory(request.start_folder.c_str());
    const tlyn::array::ptr result = setup->runSync();
    if (result.is_empty() || result->count() != 1) return std::nullopt;
    std::string chosen = tlyn::fileDialogNativePathOf(result->item(0));
    if (chosen.empty()) return std::nullopt;
    return chosen;
}

void InstallChooser() {
    SetPathChooser(&ChooseWithPlayerDialogs);
}

// The dialogs go with the player's windows.
void RemoveChooser() {
    SetPathChooser(nullptr);
}

service_factory_single_t<initquit_from_functions> g_install_chooser(InstallChooser, RemoveChooser);

} // namespace

std::optional<std::string> ChooseWithPlayerDialogs(const PathRequest& request) {
    if (request.folder) return ChooseFolder(request);
    const std::string pattern = request.filter_pattern.empty() ? "*" : request.filter_pattern;
    const std::string name = request.filter_name.empty() ? pattern : request.filter_name;
    return shellBrowseForFile({{name, pattern}}, request.parent, request.start_folder);
}

} // namespace extbin
