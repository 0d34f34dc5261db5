// Failures of component loading; the program's own start-up failures, which
// component loading raises too, come with it.
#pragma once

#include "player/core/startup/app_exceptions.h"
#include "sdk/service/exceptions.h"

namespace tlyn {
// A component that safe mode leaves out: skipped without a failure record.
TLYN_DECLARE_EXCEPTION(exception_component_bypassed, tamberlyne_io::detail::exception_with_text,
                       "Component not loaded");
} // namespace tlyn
