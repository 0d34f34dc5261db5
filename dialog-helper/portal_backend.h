// The desktop's own file and folder dialogs, reached through the desktop
// portal's file chooser (org.freedesktop.portal.FileChooser, methods OpenFile
// and SaveFile) on the session bus. Each dialog is one portal request: the
// call answers with a request object, and the choice arrives later as that
// object's Response signal, after any time the user takes.
//
// How the helper's requests map onto the portal:
// - the owner window is an X11 window id, sent as "x11:<lower-case hex>";
//   0 sends no parent ("");
// - the filter text "description|patterns|..." becomes one filter per pair,
//   its patterns split at ";", each a glob ("*.*" is sent as "*", which is
//   what it means); the default type counts those filters from 1, 0 or a
//   number past the last chooses none;
// - the start folder is sent as current_folder, an initial file name of a
//   save dialog as current_name; the portal has no counterpart for a default
//   extension or an initial name of an open dialog, so those are not sent;
// - folder dialogs are OpenFile with directory set;
// - the file-aware folder dialog is a save dialog in the start folder with
//   the requester's file text as the name, so the user picks where that file
//   goes (and may change its name); the answer is the whole path;
// - a chosen "file://" URI is answered as its decoded path, any other URI
//   (a remote location the portal allows) as the URI itself.
//
// A portal that cannot be reached, an error reply, a response other than
// "confirmed" or "cancelled" and a broken bus connection all throw. Owned by
// the helper's one thread.
#pragma once

#include "dialog-helper/dialog_backend.h"

#include <memory>

namespace tam_helper {

class portalBackend : public dialogBackend {
public:
    // `requesterFd` is a descriptor that reports a hang-up or error once the
    // requester has gone (the write end of the pipe it reads the answers
    // from); while a dialog is open the helper watches it, closes the portal
    // request and throws KV::file_access_error when it fires. -1: none.
    // Connects to the session bus only when the first dialog is asked for.
    explicit portalBackend(int requesterFd);
    ~portalBackend() override;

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
    struct dialogRequest;
    // Runs one portal request; the chosen paths, or nothing when cancelled.
    std::optional<std::vector<std::string>> run(const dialogRequest& request);

    class connection;
    std::unique_ptr<connection> bus_;
    int requesterFd_;
};

} // namespace tam_helper
