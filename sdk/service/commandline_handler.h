// Command-line switches that components handle: the program offers every
// switch ("/..." or "-...") of a command line to the handlers in turn, and
// may hand the file arguments after a switch to the handler that asked for
// them. Command lines come from the program's own start and from later
// starts that hand theirs to the running instance.
#pragma once

#include <string>
#include <vector>

#include "sdk/metadb/metadb.h"
#include "sdk/service/service.h"

class commandline_handler : public service_base {
    TAM_SERVICE_INTERFACE(commandline_handler, service_base,
                          {0x550B3A19, 0x42A4, 0x4C0F, {0x91, 0xF2, 0x90, 0x55, 0x01, 0x89, 0xCB, 0xFF}})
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

// A handler that wants tracks rather than paths: the file arguments it
// collects become track handles through the track database's I/O service.
class commandline_handler_metadb : public commandline_handler {
public:
    // One track of the collected files, in command-line order. Main thread.
    virtual void add_track(const metadb_handle_ptr& track) = 0;

    // Turns the locations into tracks (metadb_io::path_to_handles, each in
    // order) and then hands every one to add_track. When the conversion
    // throws, a console line tells why and no track is handed on.
    void add_file_locations(const std::vector<std::string>& locations, bool folders);
    void add_file_argument(const char* path) override { add_file_locations({path}, false); }
    bool takes_folders() override { return false; }
};
