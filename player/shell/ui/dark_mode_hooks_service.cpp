// The program's one optional_object_service: each dialog that asks gets dark-
// mode hooks of its own, following the running user interface's dark-mode
// state.
#include "uilib/dark_mode_hooks.h"

namespace tlyn_shell {

namespace {

class dark_mode_hooks_service : public optional_object_service {
public:
    service_ptr create_hooks() override { return make(); }
    service_ptr create_object() override { return make(); }

private:
    static service_ptr make() { return service_ptr(new service_impl_t<tlyn::CDarkModeHooks>()); }
};

service_factory_single_t<dark_mode_hooks_service> g_dark_mode_hooks_service;

} // namespace

} // namespace tlyn_shell
