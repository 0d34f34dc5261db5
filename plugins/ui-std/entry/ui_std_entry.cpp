// The entry of tam_ui_std. It ships with the program, so it reports the
// program's own version, which the build takes from the core.
#include "sdk/service/component.h"

TAM_COMPONENT_ENTRY()
TAM_DECLARE_COMPONENT_VERSION("Standard UI", TAM_CORE_VERSION,
                              "The main window: the menu bar, the active playlist and the status bar.")
