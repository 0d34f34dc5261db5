// "/zu_load_config <file>": assigns the plug-in's keyed settings from a JSON
// file. Main thread.
#pragma once

#include <optional>
#include <string>

#include "sdk/service/commandline_handler.h"

class CliConfig : public commandline_handler {
public:
    // collect_files for "/zu_load_config" exactly; not_handled otherwise.
    result on_token(const char* token) override;
    // The first argument is the file (a leading "file://" removed); later
    // ones are ignored.
    void add_file_argument(const char* path) override;
    // Loads the file. Any failure is one debug record "failed to load
    // config: " with the reason, and no setting changes.
    void end_of_file_arguments() override;
    bool takes_folders() override { return false; }

private:
    std::optional<std::string> m_path;
};
