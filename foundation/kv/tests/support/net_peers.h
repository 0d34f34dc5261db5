// Peers for the network tests, each a child of the test on 127.0.0.1: a TLS
// server (openssl s_server), a proxy (tinyproxy), scripted python3 servers,
// and certificates made at test time with the openssl program. Loading this
// file clears the proxy variables of the environment, so that a runner's
// proxy never sees loopback traffic.
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kvtest {

// Runs a program to its end; returns its exit status (-1 when it died).
int runProgram(const std::vector<std::string>& arguments, const std::string& outputFile = "/dev/null");

// A program running beside the test, ended (SIGTERM, then reaped) with the
// object. Its output goes to a file; its input is a pipe the test may write.
class childProcess {
public:
    childProcess(const std::vector<std::string>& arguments, const std::string& outputFile);
    ~childProcess();
    childProcess(const childProcess&) = delete;
    childProcess& operator=(const childProcess&) = delete;

    void writeInput(const std::string& text);
    void closeInput();
    // Whether the program has ended (it is reaped then).
    bool exited();
    // Waits (up to `seconds`) until the output file holds `text`; false at
    // once when the program ends without it.
    bool waitForOutput(const std::string& text, double seconds = 20);
    std::string output() const;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    std::string outputFile_;
};

// A port of 127.0.0.1 that nothing listened on a moment ago.
unsigned freePort();

// Whether the process, or one of the processes it started, holds the socket
// listening on 127.0.0.1:port. Another test program may have been given the
// same free port and started its own server there first: the port then
// answers, but not for this one.
bool listensHere(pid_t pid, unsigned port);

// Ends (SIGTERM) every process that was given this exact argument. For the
// daemons a peer starts in a session of their own, out of reach of a signal
// to the peer's process group: smbd's RPC helpers, found by "--configfile=…"
// of the test's own configuration.
void stopProcessesGiven(const std::string& argument);

// A listening socket on 127.0.0.1 that never accepts on its own.
class loopbackListener {
public:
    loopbackListener();
    ~loopbackListener();
    unsigned port() const { return port_; }
    // Takes one pending connection if there is one; returns its descriptor or
    // -1. The caller closes it.
    int acceptPending();
    // Waits (up to `seconds`) for a connection; its descriptor, or -1.
    int acceptWithin(double seconds);

private:
    int fd_ = -1;
    unsigned port_ = 0;
};

// A certificate authority in a folder, trusted by the process through
// SSL_CERT_FILE, that signs server certificates.
class testAuthority {
public:
    explicit testAuthority(const std::string& folder, const std::string& rootName = "Loopback Test Root");
    const std::string& certificate() const { return certificate_; }
    // Makes name.pem and name.key for `dnsName`. Days are counted from now
    // (negative: in the past). A CRL distribution point URL is added when
    // given. usage is the extended key usage: serverAuth, clientAuth.
    void issue(const std::string& fileName, const std::string& dnsName, int fromDays = -1, int toDays = 2,
               const std::string& crlUrl = {}, const std::string& usage = "serverAuth");
    // A self-signed certificate (no authority) for dnsName.
    void selfSigned(const std::string& fileName, const std::string& dnsName);
    std::string pem(const std::string& fileName) const { return folder_ + "/" + fileName + ".pem"; }
    std::string key(const std::string& fileName) const { return folder_ + "/" + fileName + ".key"; }
    // Points SSL_CERT_FILE at this authority.
    void trust() const;

private:
    std::string folder_;
    std::string certificate_;
    int serial_ = 1;
};

// openssl s_server on 127.0.0.1 with the given certificate; what it receives
// lands in its output file, and what the test writes to its input goes to the
// client once connected.
class tlsServer {
public:
    tlsServer(const std::string& folder, const std::string& certificate, const std::string& key,
              const std::vector<std::string>& extra = {});
    unsigned port() const { return port_; }
    childProcess& process() { return *process_; }

private:
    unsigned port_;
    std::unique_ptr<childProcess> process_;
};

// A python3 script run with arguments; the first line it prints is the port
// it listens on.
class scriptedServer {
public:
    scriptedServer(const std::string& folder, const std::string& script,
                   const std::vector<std::string>& arguments);
    unsigned port() const { return port_; }
    childProcess& process() { return *process_; }

private:
    unsigned port_ = 0;
    std::unique_ptr<childProcess> process_;
};

// tinyproxy on 127.0.0.1 with Basic authentication user:secret.
class proxyServer {
public:
    explicit proxyServer(const std::string& folder);
    unsigned port() const { return port_; }

private:
    unsigned port_;
    std::unique_ptr<childProcess> process_;
};

} // namespace kvtest
