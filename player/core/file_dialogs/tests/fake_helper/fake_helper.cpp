// A stand-in for the dialog helper in the requester's tests, installed as
// tamHelper beside the test programs. It copies the request it reads (up to
// and including the empty line) to $TAM_FAKE_HELPER_DIR/request, writes the
// bytes of $TAM_FAKE_HELPER_DIR/reply (a lone CR LF when there is none) to
// its output and exits.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main() {
    const char* dir = std::getenv("TAM_FAKE_HELPER_DIR");
    if (!dir) return 2;
    const std::string folder = dir;
    std::string request, line;
    int c;
    while ((c = std::getchar()) != EOF) {
        request += char(c);
        if (c != '\n') {
            line += char(c);
            continue;
        }
        const bool empty = line.empty() || line == "\r";
        line.clear();
        if (empty) break;
    }
    std::ofstream(folder + "/request", std::ios::binary) << request;
    std::ifstream reply_file(folder + "/reply", std::ios::binary);
    const std::string reply =
        reply_file ? std::string(std::istreambuf_iterator<char>(reply_file), {}) : std::string("\r\n");
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    std::fflush(stdout);
    return 0;
}
