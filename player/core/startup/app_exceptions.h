// The program's own failures that end start-up: an orderly stop (no message)
// and the stops that show a message to the user, among them a damaged
// installation or configuration. The entry function tells them apart.
#pragma once

#include "sdk/service/exceptions.h"

// An orderly stop: logged, exit code 0, nothing shown.
TLYN_DECLARE_EXCEPTION(exception_shutdownrequest, tamberlyne_io::detail::exception_with_text,
                       "Shutdown request");
// A failure whose text is shown to the user (unless in quiet mode); exit
// code -1.
TLYN_DECLARE_EXCEPTION(exception_messagebox, tamberlyne_io::detail::exception_with_text, "Internal error");
TLYN_DECLARE_EXCEPTION(exception_installdamaged, exception_messagebox,
                       "Internal error - one or more of the installed components have been damaged. Please "
                       "reinstall tamberlyne to fix this problem.");
TLYN_DECLARE_EXCEPTION(exception_configdamaged, exception_messagebox,
                       "Internal error - configuration file could not be read.");
TLYN_DECLARE_EXCEPTION(exception_out_of_resources, exception_messagebox, "Insufficient system resources.");
TLYN_DECLARE_EXCEPTION(exception_osfailure, exception_messagebox,
                       "Internal error - the operating system refused a basic request.");
