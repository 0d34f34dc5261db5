// The seam between the request server and whatever shows the dialogs: five
// operations, one per kind of dialog the helper can run. The desktop's own
// dialogs sit behind it in the program (chooser_backend.h); tests put a
// scripted one in its place.
//
// Every operation is called on the helper's one thread, blocks until the user
// has answered, and reports a failure (no dialog could be shown, the dialog
// service broke off) by throwing one of the KV exceptions. A user who cancels
// is not a failure: the operation returns false or an empty optional.
// Texts are UTF-8. An owner of 0 means the dialog has no owner window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tam_helper {

class dialogBackend {
public:
    virtual ~dialogBackend() = default;

    // One file to open (save false) or to save (save true). `types` is the
    // filter text "description|patterns|description|patterns..." and
    // `defaultType` the filter chosen at the start, counted from 1 (0: none).
    // `fileName` holds the initial name on entry and the chosen path when
    // the call returns true.
    virtual bool getOpenFileName(uint64_t owner, const std::string& types, uint32_t defaultType,
                                 const std::optional<std::string>& defaultExtension,
                                 const std::optional<std::string>& title,
                                 const std::optional<std::string>& directory, std::string& fileName,
                                 bool save) = 0;

    // Several files to open; the chosen paths in the dialog's order, or
    // nothing when the user cancelled.
    virtual std::optional<std::vector<std::string>>
    getOpenFileNameMulti(uint64_t owner, const std::string& types, uint32_t defaultType,
                         const std::optional<std::string>& defaultExtension,
                         const std::optional<std::string>& title,
                         const std::optional<std::string>& directory) = 0;

    // One folder. `path` holds the start folder on entry (empty: the
    // dialog's own choice) and the chosen folder when the call returns true.
    virtual bool browseForFolder(uint64_t owner, const std::string& title, std::string& path) = 0;

    // Several folders, starting in `directory` when given.
    virtual std::optional<std::vector<std::string>>
    browseForFolderEx(uint64_t owner, const std::string& title,
                      const std::optional<std::string>& directory) = 0;

    // The folder dialog that also knows of a file: `path` as in
    // browseForFolder, `withFile` the requester's file text.
    virtual bool browseForFolderWithFile(uint64_t owner, const std::string& title, std::string& path,
                                         const std::string& withFile) = 0;
};

} // namespace tam_helper
