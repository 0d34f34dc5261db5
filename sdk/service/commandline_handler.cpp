#include "sdk/service/commandline_handler.h"

#include <exception>
#include <string>

#include "sdk/service/console.h"
#include "sdk/metadb/metadb_io.h"

void commandline_handler_metadb::add_file_locations(const std::vector<std::string>& locations, bool) {
    metadb_handle_list_t tracks;
    try {
        service_ptr_t<metadb_io> io = metadb_io::get();
        for (const std::string& location : locations) {
            metadb_handle_list_t found;
            io->path_to_handles(location.c_str(), found);
            for (std::size_t i = 0; i < found.get_count(); ++i)
                tracks.add_item(found[i]);
        }
    } catch (const std::exception& e) {
        console_broadcast(("Analysing the command-line paths failed: " + std::string(e.what())).c_str());
        return;
    }
    for (std::size_t i = 0; i < tracks.get_count(); ++i)
        add_track(tracks[i]);
}
