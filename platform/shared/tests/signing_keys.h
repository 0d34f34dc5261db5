// An RSA key pair (2048 bits unless asked otherwise) made by the openssl
// program in a temporary folder, and signatures (SHA-1, PKCS #1 v1.5) made
// with its private half.
// Header only.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace shared_test {

class signing_keys {
public:
    explicit signing_keys(int bits = 2048) {
        char pattern[] = "/tmp/tam-signing-XXXXXX";
        folder = ::mkdtemp(pattern);
        ok = run("openssl genrsa -out private.pem " + std::to_string(bits) +
                 " 2>/dev/null && "
                 "openssl rsa -in private.pem -pubout -out public.pem 2>/dev/null");
        public_pem = read("public.pem");
    }
    ~signing_keys() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    signing_keys(const signing_keys&) = delete;
    signing_keys& operator=(const signing_keys&) = delete;

    // The signature of data, most significant byte first; empty on failure.
    std::string sign(const std::string& data) const {
        std::ofstream(folder + "/data.bin", std::ios::binary) << data;
        if (!run("openssl dgst -sha1 -sign private.pem -out data.sig data.bin")) return {};
        return read("data.sig");
    }

    std::string folder, public_pem;
    bool ok = false;

private:
    bool run(const std::string& commands) const {
        return std::system(("cd '" + folder + "' && " + commands).c_str()) == 0;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(folder + "/" + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

} // namespace shared_test
