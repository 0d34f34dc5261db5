// The component side of the file-dialog service: the completion built from a
// function, runSimple, the paths of result items and the modal open/save
// call with its fallback.
#include "sdk/ui/file_dialog.h"

#include <optional>

#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/stringLite.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/filesystem/filesystem_item.h"
#include "sdk/service/console.h"

using tamberlyne_io::filesystem;
using tamberlyne_io::fsItemBase;

namespace tlyn {

namespace {

// Keeps the completion function alive for as long as something holds a reference to the notify. A
// cancel is dropped here, so a caller that must hear of one needs its own fileDialogNotify.
class function_notify : public fileDialogNotify {
public:
    explicit function_notify(std::function<void(const array::ptr&)> done) : m_done(std::move(done)) {}
    void dialogCancelled() override {}
    void dialogDone(const array::ptr& result) override {
        // Calling an empty std::function would throw, so a notify made without one ignores the
        // result.
        if (m_done) m_done(result);
    }

private:
    std::function<void(const array::ptr&)> m_done;
};

} // namespace

fileDialogNotify::ptr fileDialogNotify::create(std::function<void(const array::ptr&)> done) {
    return new service_impl_t<function_notify>(std::move(done));
}

void fileDialogSetup::runSimple(std::function<void(const char* path)> fn) {
    // run returns before the dialog ends, so the completion owns fn by move; whatever fn captures
    // by reference must still exist when the dialog closes.
    run(fileDialogNotify::create([fn = std::move(fn)](const array::ptr& result) {
        if (result.is_empty() || result->count() != 1) return;
        const string::ptr path = fileDialogPathOf(result->item(0));
        // The text is held by the local path only during this call; fn must copy it to keep it.
        if (path.is_valid() && fn) fn(path->c_str());
    }));
}

string::ptr fileDialogPathOf(const service_ptr& item) {
    if (item.is_empty()) return {};
    fsItemBase::ptr fs_item;
    // Asked before the text interface, so an object answering both gives its canonical path.
    if (item->service_query_t(fs_item)) return fs_item->canonicalPath();
    string::ptr text;
    if (item->service_query_t(text)) return text;
    return {};
}

std::string fileDialogNativePathOf(const service_ptr& item) {
    const string::ptr path = fileDialogPathOf(item);
    if (path.is_empty()) return {};
    zcl::stringLite native;
    if (filesystem::g_get_native_path(path->c_str(), native)) return native.c_str();
    return path->c_str();
}

namespace {

// The modal run through the service; nullopt when the service cannot do it.
std::optional<bool> run_through_service(platform::window_handle parent, const char* types,
                                        const char* extension, const char* title, const char* folder,
                                        std::string& path, bool save) {
    fileDialogProvider::ptr provider;
    if (!std_api_try_get(provider)) return std::nullopt;
    try {
        const service_ptr made = save ? provider->setupSave() : provider->setupOpen();
        fileDialogSetup::ptr setup;
        if (made.is_empty() || !made->service_query_t(setup)) return std::nullopt;
        setup->setParent(parent);
        // Always set, with null turned into an empty text, while the texts below are skipped when
        // null or empty.
        setup->setFileTypes(types ? types : "");
        // With "Audio|*.flac|All|*.*" index 0 shows the Audio pair first, whatever the default
        // extension is.
        setup->setDefaultType(0);
        if (extension && *extension) setup->setDefaultExtension(extension);
        if (title && *title) setup->setTitle(title);
        if (folder && *folder) setup->setDirectory(folder);
        if (!path.empty()) setup->setFileName(path.c_str());
        // The nested main loop lets other main-thread work run before this returns.
        const array::ptr result = setup->runSync();
        if (result.is_empty() || result->count() != 1) return false;
        const std::string chosen = fileDialogNativePathOf(result->item(0));
        if (chosen.empty()) return false;
        // The only write to path: after a cancel or a failure the caller still has its initial
        // name.
        path = chosen;
        return true;
    } catch (const zcl::exception_not_implemented&) {
        // Other exceptions pass through to the caller of fileDialogRun.
        return std::nullopt;
    }
}

} // namespace

bool fileDialogRun(platform::window_handle parent, const char* types, const char* extension,
                   const char* title, const char* folder, std::string& path, bool save) {
    // Tests whether there is an answer, not its value: a cancel holds false and returns here
    // without the console line.
    if (const std::optional<bool> done =
            run_through_service(parent, types, extension, title, folder, path, save))
        return *done;
    // There is no classic dialog to fall back to on this system.
    console_broadcast("No file dialog service can show this dialog");
    return false;
}

} // namespace tlyn
