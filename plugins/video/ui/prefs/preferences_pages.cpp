// The two page services and their registration.
#include "plugins/video/ui/prefs/preferences_pages.h"

#include <string>

#include "platform/ui/core/state.h"
#include "plugins/video/core/release_hosts.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/ui/options/options.h"
#include "plugins/video/ui/prefs/options_dlg.h"

namespace options {

namespace {

bool HelpUrl(zcl::string_base& out) {
    out.set_bounded((std::string(extbin::kMakerSiteRoot) + "/help/").c_str());
    return true;
}

} // namespace

const char* PreferencesPage::get_name() {
    return ::GetComponentName();
}

bool PreferencesPage::get_help_url(zcl::string_base& out) {
    return HelpUrl(out);
}

service_ptr_t<preferences_page_instance>
PreferencesPage::instantiate(platform::window_handle parent,
                             service_ptr_t<preferences_page_callback> callback) {
    return CreateOptionsDlg(ui::detail::to_hwnd(parent), std::move(callback));
}

const char* VideoPreferencesPage::get_name() {
    // Loaded once: the tree keeps the pointer.
    static const std::string name = LoadText(557);
    return name.c_str();
}

bool VideoPreferencesPage::get_help_url(zcl::string_base& out) {
    return HelpUrl(out);
}

service_ptr_t<preferences_page_instance>
VideoPreferencesPage::instantiate(platform::window_handle parent,
                                  service_ptr_t<preferences_page_callback> callback) {
    return CreateVideoOptionsDlg(ui::detail::to_hwnd(parent), std::move(callback));
}

namespace {
service_factory_single_t<PreferencesPage, preferences_page> g_preferences_page;
service_factory_single_t<VideoPreferencesPage, preferences_page> g_video_preferences_page;
} // namespace

} // namespace options
