// File dialogs through the player's dialog service: components never show a
// file dialog themselves. They ask the service for a setup object, fill in
// its texts and run it, modal (runSync) or with a completion object (run),
// and receive the chosen items as an array of texts.
#pragma once

#include <functional>
#include <string>

#include "platform/system/window.h"
#include "sdk/service/service.h"
#include "sdk/service/service_values.h"

namespace tlyn {

// Told how a dialog ended. Main thread.
class fileDialogNotify : public service_base {
    TAM_SERVICE_INTERFACE(fileDialogNotify, service_base,
                          {0x3B90BABA, 0x37D3, 0x4AA9, {0x91, 0x0B, 0x79, 0xC3, 0xB4, 0xA8, 0x2C, 0xCC}})
public:
    using ptr = service_ptr_t<fileDialogNotify>;
    // Position 3. Nothing was chosen, or the dialog failed.
    virtual void dialogCancelled() = 0;
    // Position 4. The chosen items, in order: texts (file:// paths, a URL,
    // a playlist extension) or file-system items.
    virtual void dialogDone(const array::ptr& result) = 0;

    // A notify that calls done with the result and ignores a cancel.
    static ptr create(std::function<void(const array::ptr&)> done);
};

// The settings of one dialog and its run. Main thread; a setup runs once.
class fileDialogSetup : public service_base {
    TAM_SERVICE_INTERFACE(fileDialogSetup, service_base,
                          {0xFD9EA590, 0x1763, 0x4279, {0x8B, 0xEF, 0x3B, 0x90, 0x87, 0x4F, 0x36, 0x15}})
public:
    using ptr = service_ptr_t<fileDialogSetup>;
    // The older class the same objects answer.
    static constexpr GUID legacy_class_guid = {
        0x09A82082, 0xF01C, 0x4D6A, {0x86, 0x8B, 0x69, 0x0E, 0x8D, 0x46, 0x0A, 0x7C}};

    // Position 3. UTF-8.
    virtual void setTitle(const char* title) = 0;
    // Position 4. Non-zero: several files may be chosen.
    virtual void setMultiSelect(int multi) = 0;
    // Position 5. Description and pattern pairs, every part separated by
    // "|": "Audio|*.flac|All|*.*".
    virtual void setFileTypes(const char* types) = 0;
    // Position 6. The pair shown first; -1 derives it from the default
    // extension.
    virtual void setDefaultType(int index) = 0;
    // Position 7. Appended when the user types a name without one.
    virtual void setDefaultExtension(const char* extension) = 0;
    // Position 8. The folder to open in.
    virtual void setDirectory(const char* folder) = 0;
    // Position 9. The name (or initial text) to preselect.
    virtual void setFileName(const char* name) = 0;
    // Position 10. The pop-up window that owns this window becomes the
    // dialog's owner.
    virtual void setParent(platform::window_handle parent) = 0;
    // Position 11. Does nothing.
    virtual void reserved() = 0;
    // Position 12. Shows the dialog and returns at once; notify hears the
    // end on the main thread. Throws zcl::exception_win32 when a window of
    // the program's own cannot be made.
    virtual void run(const fileDialogNotify::ptr& notify) = 0;
    // Position 13. Always false.
    virtual bool query() = 0;
    // Position 14. Runs the dialog and a nested main loop until it ends;
    // the result array, or null when nothing was chosen.
    virtual array::ptr runSync() = 0;

    // Runs the dialog (run); when exactly one item is chosen, calls fn with
    // its path. Never calls fn after a cancel or for several items.
    void runSimple(std::function<void(const char* path)> fn);
};

// The player's dialog service: each operation returns a new setup object
// (asked for fileDialogSetup by the caller). The single service of its
// class. Main thread.
class fileDialogProvider : public service_base {
    TAM_SERVICE_INTERFACE(fileDialogProvider, service_base,
                          {0x3695A1B2, 0x2898, 0x4E66, {0x9A, 0x82, 0xEA, 0x59, 0xBC, 0x45, 0xB1, 0x5F}})
public:
    using ptr = service_ptr_t<fileDialogProvider>;
    // Position 3. Open one file (or several, with setMultiSelect).
    virtual service_ptr setupOpen() = 0;
    // Position 4. Save a file.
    virtual service_ptr setupSave() = 0;
    // Position 5. Choose a folder.
    virtual service_ptr setupFolder() = 0;
    // Position 6. Enter a URL (the file name is the initial text).
    virtual service_ptr setupAddLocation() = 0;
    // Position 7. Choose a playlist format (the file name is the extension
    // to preselect); the result is the lower-case extension.
    virtual service_ptr setupSavePlaylist() = 0;
};

// The path a result item names: the item when it is a text, else the
// canonical path of a file-system item; null otherwise.
string::ptr fileDialogPathOf(const service_ptr& item);
// fileDialogPathOf in its file system's native form when that has one (a
// local file's POSIX path), else as it is; empty when the item has no path.
std::string fileDialogNativePathOf(const service_ptr& item);

// An open (save false) or save dialog through the service, run modal. types
// is passed on as it is; extension, title and folder may be null or empty
// (not set then); path carries the initial file name in (not set when
// empty) and the chosen native path out. True when exactly one item with a
// path was chosen. Without a service able to run it, prints one console
// line and returns false. Main thread.
bool fileDialogRun(platform::window_handle parent, const char* types, const char* extension,
                   const char* title, const char* folder, std::string& path, bool save);

} // namespace tlyn
