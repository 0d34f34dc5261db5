/*
 * Starts an FTP daemon as a child process and returns from the constructor only once its control
 * port accepts connections. Each attempt picks a port, writes the configuration file, spawns the
 * daemon on it and polls with acceptsOnLoopback. If the daemon exits or stays silent, the next
 * attempt begins with a new port, and after five failures the constructor throws.
 */
#include "foundation/kv/tests/support/vsftpd_server.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kvtest {

bool acceptsOnLoopback(unsigned port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

vsftpdServer::vsftpdServer(const tempFolder& folder, const testAuthority& authority, const std::string& name,
                       bool implicitTls, const std::string& extraConfig) {
    const std::string empty = folder / (name + "-empty");
    ::mkdir(empty.c_str(), 0755);
    for (int attempt = 0; attempt < 5 && !process_; ++attempt) {
        port_ = freePort();
        // Keeps the 51 passive ports between 20000 and 60049, so they stay below 65536. Port 30000
        // on attempt 0 gives 210000 % 40000 = 10000, hence 30000 to 30050; on attempt 1 the range
        // moves up by 97.
        const unsigned passive = 20000 + (port_ * 7 + static_cast<unsigned>(attempt) * 97) % 40000;
        const std::string config = folder / (name + ".conf");
        // background=NO keeps the daemon in the foreground, so exited() reports on the daemon
        // itself and not on a launcher that has forked.
        writeFile(config, "listen=YES\nlisten_ipv6=NO\nbackground=NO\nlisten_address=127.0.0.1\n"
                                  "listen_port=" +
                                      std::to_string(port_) +
                                      "\npasv_enable=YES\npasv_min_port=" + std::to_string(passive) +
                                      "\npasv_max_port=" + std::to_string(passive + 50) +
                                      "\nanonymous_enable=YES\nanon_root=" + folder / "anon" +
                                      "\nno_anon_password=YES\nlocal_enable=YES\nwrite_enable=NO\n"
                                      "secure_chroot_dir=" +
                                      empty +
                                      "\nseccomp_sandbox=NO\npam_service_name=vsftpd\n"
                                      "ssl_enable=YES\nallow_anon_ssl=YES\nforce_local_logins_ssl=NO\n"
                                      "force_local_data_ssl=NO\nforce_anon_logins_ssl=NO\n"
                                      "force_anon_data_ssl=NO\nrequire_ssl_reuse=YES\nssl_ciphers=HIGH\n"
                                      "rsa_cert_file=" +
                                      authority.pem("server") +
                                      "\nrsa_private_key_file=" + authority.key("server") + "\n" +
                                      (implicitTls ? "implicit_ssl=YES\n" : "") + extraConfig);
        auto process = std::make_unique<childProcess>(std::vector<std::string>{"vsftpd", config},
                                                              folder / (name + ".out"));
        // Waits up to 200 times 50 ms, about ten seconds, but gives up at once when the daemon has
        // exited, for example because its port was taken.
        for (int i = 0; i < 200 && !process->exited(); ++i) {
            if (acceptsOnLoopback(port_)) {
                // Filling process_ is also what ends the outer loop; a daemon that never answered
                // is dropped with the local pointer before the next attempt.
                process_ = std::move(process);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (!process_) throw std::runtime_error("vsftpd did not start");
}

} // namespace kvtest
