/*
 * Static initialization replaces the process with a shell script that gets the program's path and
 * arguments; if that fails, the same process carries on. A Peer runs the Python script as a server
 * with a log in the given folder, and requests() rereads that log on each call.
 */
#include "plugins/video/testing/inet_test_support.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace inet_test {

namespace {

// The program runs itself again through netns_run.sh before any test, so
// every test and every peer it starts sees only a private loopback. The
// marker in the environment stops the second run from doing it again.
const bool g_isolated = [] {
    if (std::getenv("TAM_NETNS_WRAPPED")) return true;
    ::setenv("TAM_NETNS_WRAPPED", "1", 1);
    char self[PATH_MAX] = {};
    // readlink adds no terminator; the zeroed buffer and the spare byte supply it.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string argument; std::getline(cmdline, argument, '\0');)
        arguments.push_back(argument);
    if (n <= 0 || arguments.empty()) return false;
    const std::string script = std::string(TAM_SOURCE_DIR) + "/plugins/video/testing/netns_run.sh";
    std::vector<char*> argv{const_cast<char*>("sh"), const_cast<char*>(script.c_str()), self};
    // Starts at 1 because self replaces the old first argument: "./t -x" becomes "sh <script>
    // <self> -x". The pointers borrow from arguments, which must stay unchanged until execv.
    for (std::size_t i = 1; i < arguments.size(); ++i)
        argv.push_back(arguments[i].data());
    argv.push_back(nullptr);
    ::execv("/bin/sh", argv.data());
    // Reached only when execv fails, since success never returns.
    std::fprintf(stderr, "netns_run: network isolation unavailable; peers bind 127.0.0.1 only\n");
    return false;
}();

} // namespace

Peer::Peer(const kvtest::tempFolder& folder, const std::string& cert, const std::string& key)
    : m_log(folder / "requests.log") {
    std::ifstream script(std::string(TAM_SOURCE_DIR) + "/plugins/video/testing/inet_peer.py");
    std::stringstream text;
    text << script.rdbuf();
    std::vector<std::string> arguments{m_log};
    if (!cert.empty()) arguments.insert(arguments.end(), {cert, key});
    m_server = std::make_unique<kvtest::scriptedServer>(folder.path(), text.str(), arguments);
}

std::vector<std::string> Peer::requests() const {
    std::ifstream in(m_log, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    std::vector<std::string> heads;
    std::size_t start = 0, end;
    // "A\n.\nB\n.\n" gives "A" and "B", with start going 0, 4, 8. A head still lacking its
    // terminator is left out.
    while ((end = all.find("\n.\n", start)) != std::string::npos) {
        heads.push_back(all.substr(start, end - start));
        start = end + 3;
    }
    return heads;
}

} // namespace inet_test
