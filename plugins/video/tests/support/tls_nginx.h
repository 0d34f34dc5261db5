// nginx serving a folder over TLS on 127.0.0.1 with a host's certificate,
// for the tests that play a site's media host: mp4, m4a, DASH, HLS and
// transport-stream types; its prefix, logs and temporary folders under
// <folder>/nginx. Header only; the test links the kv peers' support.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "foundation/kv/tests/support/http_peers.h"

namespace video_test {

class TlsNginx : public kvtest::serverProcess {
public:
    TlsNginx(const std::string& folder, const std::string& root, const std::string& cert, const std::string& key)
        : serverProcess(folder + "/nginx/logs/access.log") {
        const std::string prefix = folder + "/nginx";
        for (const std::string& sub : {prefix, prefix + "/logs", prefix + "/temp"}) ::mkdir(sub.c_str(), 0755);
        start(
            [&](unsigned port) {
                std::string config = "pid " + prefix + "/nginx.pid;\nerror_log " + prefix +
                                     "/logs/error.log;\nworker_processes 1;\nevents { worker_connections 64; }\n"
                                     "http {\n  access_log off;\n";
                for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
                    config += std::string("  ") + temp + "_temp_path " + prefix + "/temp/" + temp + ";\n";
                config += "  types { video/mp4 mp4; audio/mp4 m4a; application/dash+xml mpd; "
                          "application/vnd.apple.mpegurl m3u8; video/mp2t ts; }\n"
                          "  server {\n    listen 127.0.0.1:" + std::to_string(port) + " ssl;\n"
                          "    ssl_certificate " + cert + ";\n    ssl_certificate_key " + key + ";\n"
                          "    access_log " + prefix + "/logs/access.log;\n    root " + root + ";\n  }\n}\n";
                if (::geteuid() == 0) config = "user nobody nogroup;\n" + config;
                std::ofstream(prefix + "/nginx.conf") << config;
                return std::vector<std::string>{"nginx", "-p", prefix, "-c", prefix + "/nginx.conf", "-g", "daemon off;"};
            },
            prefix + "/nginx.out");
    }
};

} // namespace video_test
