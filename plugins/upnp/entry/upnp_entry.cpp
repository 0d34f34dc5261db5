// The export of tam_out_upnp: it keeps the core's pointer and hands back the
// module's client, which reports interface version 81.
#include "sdk/service/component.h"

TAM_COMPONENT_ENTRY()
