// The chooser backend: settings from each operation, the chooser's outcome
// as the helper's answer or failure.
#include "dialog-helper/chooser_backend.h"

#include "foundation/kv/exceptions.h"

#include <stdexcept>

namespace tam_helper {

namespace {

// Cancelling and an empty list both return false and leave the output as it was, so the caller
// keeps its initial value.
bool takeFirst(const std::optional<std::vector<std::string>>& chosen, std::string& out) {
    if (!chosen || chosen->empty()) return false;
    out = chosen->front();
    return true;
}

} // namespace

// Turns the chooser's four outcomes into a return value or an exception. The public operations
// differ only in the settings they pass and in how they hand back the paths.
std::optional<std::vector<std::string>> chooserBackend::run(uint64_t owner, const chooserSettings& settings) {
    using outcome = ui::gtk::file_chooser_result::outcome;
    ui::gtk::file_chooser_result result = chooser_.run(owner, settings, requesterFd_);
    switch (result.result) {
    case outcome::chosen:
        return std::move(result.paths);
    case outcome::cancelled:
        return std::nullopt;
    case outcome::watch_ended:
        throw KV::file_access_error("the requester has gone");
    case outcome::failed:
        // Leaves the switch for the throw below, which carries the chooser's own error text.
        break;
    }
    throw std::runtime_error("file chooser: " + result.error);
}

// The file name is read for the settings before the dialog opens and written only after a choice.
// With "/music/a.flac" on entry, a cancel or an exception leaves it unchanged.
bool chooserBackend::getOpenFileName(uint64_t owner, const std::string& types, uint32_t defaultType,
                                     const std::optional<std::string>& defaultExtension,
                                     const std::optional<std::string>& title,
                                     const std::optional<std::string>& directory, std::string& fileName, bool save) {
    return takeFirst(
        run(owner, fileChooser(types, defaultType, defaultExtension, title, directory, fileName, save, false)),
        fileName);
}

// Takes no initial name, and passes an empty optional straight on when the user cancels.
std::optional<std::vector<std::string>> chooserBackend::getOpenFileNameMulti(
    uint64_t owner, const std::string& types, uint32_t defaultType, const std::optional<std::string>& defaultExtension,
    const std::optional<std::string>& title, const std::optional<std::string>& directory) {
    return run(owner, fileChooser(types, defaultType, defaultExtension, title, directory, "", false, true));
}

// The path is the start folder going in and the chosen folder coming out.
bool chooserBackend::browseForFolder(uint64_t owner, const std::string& title, std::string& path) {
    return takeFirst(run(owner, folderChooser(title, path, false)), path);
}

std::optional<std::vector<std::string>>
chooserBackend::browseForFolderEx(uint64_t owner, const std::string& title,
                                  const std::optional<std::string>& directory) {
    // An absent folder and an empty one give the same settings.
    return run(owner, folderChooser(title, directory.value_or(""), true));
}

// The path goes in as a folder but comes out as a file's path: starting in "/music" with "a.jpg",
// accepting as is gives "/music/a.jpg".
bool chooserBackend::browseForFolderWithFile(uint64_t owner, const std::string& title, std::string& path,
                                             const std::string& withFile) {
    return takeFirst(run(owner, folderWithFileChooser(title, path, withFile)), path);
}

} // namespace tam_helper
