// The one fileDialogProvider: the helper's three kinds, and the program's
// own two as the playlists module makes them.
#include "player/core/file_dialogs/file_dialog_service.h"

#include "player/core/file_dialogs/file_dialog_setup_impl.h"
#include "sdk/ui/file_dialog.h"

namespace tlyn_core {

namespace {

struct location_makers {
    file_dialog_maker add_location;
    file_dialog_maker save_playlist;
};

// A static inside the function is built on first use, so the makers can be set while modules
// register, whatever the order in which files initialise their globals.
location_makers& makers() {
    static location_makers made;
    return made;
}

class file_dialog_provider_impl : public tlyn::fileDialogProvider {
public:
    service_ptr setupOpen() override { return make(helper_dialog_kind::open); }
    service_ptr setupSave() override { return make(helper_dialog_kind::save); }
    service_ptr setupFolder() override { return make(helper_dialog_kind::folder); }
    service_ptr setupAddLocation() override {
        // Calling an empty std::function would throw std::bad_function_call, so a kind without a
        // maker yields an empty pointer instead.
        return makers().add_location ? makers().add_location() : service_ptr();
    }
    service_ptr setupSavePlaylist() override {
        return makers().save_playlist ? makers().save_playlist() : service_ptr();
    }

private:
    static service_ptr make(helper_dialog_kind kind) {
        // The dialog's count starts at 0 and its release() deletes it on returning to 0, so it
        // goes straight into a service_ptr.
        return service_ptr(static_cast<service_base*>(new out_of_proc_dialog(kind)));
    }
};

service_factory_single_t<file_dialog_provider_impl> g_file_dialog_provider;

} // namespace

void set_location_dialog_makers(file_dialog_maker add_location, file_dialog_maker save_playlist) {
    // Replaces both makers together; an empty argument clears that kind.
    makers() = {std::move(add_location), std::move(save_playlist)};
}

} // namespace tlyn_core
