// Command-line switches that components handle: the program offers every
// switch ("/..." or "-...") of a command line to the handlers in turn, and
// may hand the file arguments after a switch to the handler that asked for
// them. Command lines come from the program's own start and from later
// starts that hand theirs to the running instance.
#pragma once

#include "sdk/service.h"

class commandline_handler : public service_base {
    TAM_SERVICE_INTERFACE(commandline_handler, service_base,
                          {0x550B3A19, 0x42A4, 0x4C0F, {0x91, 0xF2, 0x90, 0x55, 0x0B, 0xCB, 0xFF}})
public:
    enum result {
        // Not this handler's switch: the next handler is asked.
        not_handled = 0,
        handled = 1,
        // The file arguments that follow go to add_file_argument, until the
        // next switch or the end of the command line.
        collect_files = 2,
    };

    // Position 3. token is the whole switch as typed (UTF-8). Main thread.
    virtual result on_token(const char* token) = 0;
    // Position 4. One file argument in canonical form, for the handler that
    // answered collect_files. Main thread.
    virtual void add_file_argument(const char* path) = 0;
    // Position 5. The file arguments of the switch are complete. Main thread.
    virtual void end_of_file_arguments() = 0;
    // Position 6. true: a folder comes as one argument; false: the files in it
    // come one by one.
    virtual bool takes_folders() = 0;
};
