// vsftpd on 127.0.0.1, a child of the test, serving `<folder>/anon`
// anonymously (read-only) with TLS offered (explicit, or implicit).
#pragma once

#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"

#include <memory>
#include <string>

namespace kvtest {

// Whether something accepts connections on the port of 127.0.0.1.
bool acceptsOnLoopback(unsigned port);

class vsftpdServer {
public:
    // extraConfig: more lines for the configuration file.
    vsftpdServer(const tempFolder& folder, const testAuthority& authority, const std::string& name,
                 bool implicitTls, const std::string& extraConfig = {});
    unsigned port() const { return port_; }
    childProcess& process() { return *process_; }

private:
    unsigned port_ = 0;
    std::unique_ptr<childProcess> process_;
};

} // namespace kvtest
