// The dialogs on a Linux desktop: each operation becomes the chooser settings
// of chooser_settings.h, shown by the native file chooser of the desktop
// backend (platform/ui/backend/gtk/file_chooser), through the desktop
// portal where GTK is set to use it and as GTK's own chooser otherwise,
// modal and transient for the owner's X11 window.
//
// No X11 display, a portal that cannot be reached and a session bus that
// closes while a dialog is open throw std::runtime_error; a requester that
// goes away throws KV::file_access_error. Owned by the helper's one thread.
#pragma once

#include "dialog-helper/chooser_settings.h"
#include "dialog-helper/dialog_backend.h"

namespace tam_helper {

class chooserBackend : public dialogBackend {
public:
    // `requesterFd` reports a hang-up or error once the requester has gone
    // (the write end of the pipe it reads the answers from); while a dialog
    // is open the helper watches it, takes the dialog down and throws. -1:
    // none. GTK starts when the first dialog is asked for.
    explicit chooserBackend(int requesterFd) : requesterFd_(requesterFd) {}

    bool getOpenFileName(uint64_t owner, const std::string& types, uint32_t defaultType,
                         const std::optional<std::string>& defaultExtension,
                         const std::optional<std::string>& title, const std::optional<std::string>& directory,
                         std::string& fileName, bool save) override;
    std::optional<std::vector<std::string>>
    getOpenFileNameMulti(uint64_t owner, const std::string& types, uint32_t defaultType,
                         const std::optional<std::string>& defaultExtension,
                         const std::optional<std::string>& title,
                         const std::optional<std::string>& directory) override;
    bool browseForFolder(uint64_t owner, const std::string& title, std::string& path) override;
    std::optional<std::vector<std::string>>
    browseForFolderEx(uint64_t owner, const std::string& title,
                      const std::optional<std::string>& directory) override;
    bool browseForFolderWithFile(uint64_t owner, const std::string& title, std::string& path,
                                 const std::string& withFile) override;

private:
    // The chosen paths, or nothing when the user cancelled.
    std::optional<std::vector<std::string>> run(uint64_t owner, const chooserSettings& settings);

    ui::gtk::native_file_chooser chooser_;
    int requesterFd_;
};

} // namespace tam_helper
