// The command-line configuration loader.
#include "plugins/video/core/cli_config.h"

#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

#include "foundation/zcl/exceptions.h"
#include "plugins/video/core/cfgex.h"
#include "plugins/video/core/files.h"
#include "plugins/video/core/json/json.h"
#include "plugins/video/core/log/log_core.h"

namespace {

// Large enough for any settings file; a bigger one is refused unread.
constexpr uint32_t kMaxConfigFile = 64u << 20;

service_factory_t<CliConfig> g_cli_config_factory;

} // namespace

commandline_handler::result CliConfig::on_token(const char* token) {
    return std::strcmp(token, "/zu_load_config") == 0 ? collect_files : not_handled;
}

void CliConfig::add_file_argument(const char* path) {
    if (m_path) return;
    std::string p = path;
    if (p.rfind("file://", 0) == 0) p.erase(0, 7);
    m_path = std::move(p);
}

void CliConfig::end_of_file_arguments() {
    try {
        const std::string& path = m_path.value();
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) throw exception_win32(2);
        std::string text;
        // A folder or an unreadable file reads as empty, which the parser
        // then refuses.
        if (!S_ISDIR(st.st_mode)) (void)util::ReadWholeFile(text, path, kMaxConfigFile);
        cfgex::ImportJson(util::json::read(text));
    } catch (const std::exception& e) {
        util::log::Logger(util::log::Severity::debug) << "failed to load config: " << e.what();
    }
}
