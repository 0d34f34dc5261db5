// Names built from python3's hashlib, an MD5 that shares no code with ours:
// MD5 of the text, its two halves read as little-endian 64-bit numbers and
// combined by exclusive or, then printed as the caller asks. Header only.
#pragma once

#include <cstdio>
#include <string>

namespace tam_testing {

// The exclusive or of the two halves of text's MD5 as python3 prints it
// with format (a Python expression of x, such as "%08X" % x). text must not
// hold a single quote (it travels inside a shell word).
inline std::string python_md5_halves_xor(const std::string& text, const std::string& format) {
    const std::string command = "python3 -c 'import hashlib,struct,sys; a,b=struct.unpack(\"<QQ\", "
                                "hashlib.md5(sys.argv[1].encode()).digest()); x=a ^ b; print(" +
                                format + ")' '" + text + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    char buffer[64] = {};
    const std::size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
    pclose(pipe);
    std::string out(buffer, n);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Upper-case hex, at least 8 digits.
inline std::string python_store_name(const std::string& text) {
    return python_md5_halves_xor(text, "\"%08X\" % x");
}

} // namespace tam_testing
