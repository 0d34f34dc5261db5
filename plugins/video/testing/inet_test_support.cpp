#include "plugins/video/testing/inet_test_support.h"

#include <fstream>
#include <sstream>

namespace inet_test {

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
    while ((end = all.find("\n.\n", start)) != std::string::npos) {
        heads.push_back(all.substr(start, end - start));
        start = end + 3;
    }
    return heads;
}

} // namespace inet_test
