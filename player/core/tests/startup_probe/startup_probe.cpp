// A component for the start-up tests: writes a console line (and so a
// crash-log line) for every switch, file argument and start or quit hook it
// is given. "/probe" is its switch; "/probe-collect" takes the file
// arguments that follow.
#include <cstring>
#include <string>

#include "sdk/commandline_handler.h"
#include "sdk/component.h"
#include "sdk/console.h"
#include "sdk/initquit.h"

namespace {

void say(const std::string& text) {
    console_broadcast(("probe " + text).c_str());
}

class probe_handler : public commandline_handler {
public:
    result on_token(const char* token) override {
        say(std::string("token: ") + token);
        if (std::strcmp(token, "/probe") == 0) return handled;
        if (std::strcmp(token, "/probe-collect") == 0) return collect_files;
        return not_handled;
    }
    void add_file_argument(const char* path) override { say(std::string("file: ") + path); }
    void end_of_file_arguments() override { say("files done"); }
    bool takes_folders() override { return false; }
};

class probe_initquit : public initquit {
public:
    void on_init() override { say("on_init"); }
    void on_quit() override { say("on_quit"); }
};

service_factory_single_t<probe_handler> g_probe_handler;
service_factory_single_t<probe_initquit> g_probe_initquit;

} // namespace

TAM_DECLARE_COMPONENT_VERSION("Start-up probe", "1.0", "")
TAM_COMPONENT_ENTRY()
