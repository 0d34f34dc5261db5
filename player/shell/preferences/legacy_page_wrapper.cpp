/*
 * Makes the counted wrapper, so that callers get a page instance without naming its class.
 */
#include "player/shell/preferences/legacy_page_wrapper.h"

namespace tlyn_shell {

service_ptr_t<preferences_page_instance> make_legacy_page(platform::window_handle window, uint32_t flags) {
    return service_ptr_t<preferences_page_instance>(new service_impl_t<legacy_page_wrapper>(window, flags));
}

} // namespace tlyn_shell
