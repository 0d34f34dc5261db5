// A host for the checks of the libraries the plug-in opens on first use: it
// links the plug-in's code but none of those libraries, so a library made
// missing through LD_LIBRARY_PATH stays missing. It runs one operation over
// the given profile folder and prints its outcome, then what the plug-in
// logged.
//
// library_host seal <profile>   "sealed", or "not sealed: <reason>"
// library_host xml <profile>    "loaded", or "not loaded"
#include <cstdio>
#include <stdexcept>
#include <string>

#include "plugins/video/core/log/log.h"
#include "plugins/video/core/protect.h"
#include "plugins/video/core/text/xml_node.h"
#include "sdk/service/component.h"
#include "sdk/testing/test_core_api.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: library_host seal|xml profile\n");
        return 2;
    }
    tam_testing::test_core_api api(service_factory_base::list_head());
    api.profile_path = argv[2];
    g_core_api = &api;
    util::log::TheLog().install();
    uint64_t cursor = 0;
    util::log::TheLog().fetchNew(cursor);
    const std::string operation = argv[1];
    if (operation == "seal") {
        try {
            util::protect::Seal("secret");
            std::printf("sealed\n");
        } catch (const std::runtime_error& e) {
            std::printf("not sealed: %s\n", e.what());
        }
    } else if (operation == "xml") {
        util::XmlNode node;
        std::printf("%s\n", node.LoadText("<a b='1'/>") ? "loaded" : "not loaded");
    } else {
        return 2;
    }
    for (const std::string& line : util::log::TheLog().fetchNew(cursor))
        std::printf("%s\n", line.c_str());
    g_core_api = nullptr;
    return 0;
}
