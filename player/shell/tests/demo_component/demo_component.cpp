// A user component whose only trait is its version (DEMO_VERSION), built
// twice for the end-to-end update check: the installed one and the package
// the update service offers.
#include "sdk/service/component.h"

namespace {

TAM_DECLARE_COMPONENT_VERSION("Demo", DEMO_VERSION, "")

} // namespace

TAM_COMPONENT_ENTRY()
