// Names and keys built from python3's hashlib, an MD5 that shares no code
// with ours: MD5 of a byte stream, its two halves read as little-endian
// 64-bit numbers and combined by exclusive or, then printed as the caller
// asks. The stream is either UTF-8 text or a sequence of 32-bit
// little-endian units. Header only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tam_testing {

namespace detail {

// Runs python3 with the statements of body, which leave the stream in the
// bytes object s, and prints format (an expression of x) for it. Each
// argument reaches the script in sys.argv[1:]; none may hold a single quote
// (they travel inside shell words).
inline std::string python_md5_fold(const std::string& body, const std::vector<std::string>& args,
                                   const std::string& format) {
    std::string command = "python3 -c 'import hashlib,struct,sys\n" + body +
                          "\na,b=struct.unpack(\"<QQ\", hashlib.md5(s).digest()); x=a ^ b; print(" + format +
                          ")'";
    for (const std::string& arg : args)
        command += " '" + arg + "'";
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

} // namespace detail

// The exclusive or of the two halves of text's MD5 as python3 prints it
// with format (a Python expression of x, such as "%08X" % x). text must not
// hold a single quote.
inline std::string python_md5_halves_xor(const std::string& text, const std::string& format) {
    return detail::python_md5_fold("s=sys.argv[1].encode()", {text}, format);
}

// Upper-case hex, at least 8 digits.
inline std::string python_store_name(const std::string& text) {
    return python_md5_halves_xor(text, "\"%08X\" % x");
}

// One part of a stream of 32-bit units: a text, which python3 lower-cases
// with str.lower() and turns into one unit per code point followed by a 0
// unit, or one unit as it is. Texts must not hold a single quote; keep them
// to cases where str.lower() and per-character lower-casing agree (ASCII and
// Latin-1).
struct md5_unit_part {
    static md5_unit_part text(std::string value) { return {true, std::move(value), 0}; }
    static md5_unit_part unit(uint32_t value) { return {false, {}, value}; }
    bool is_text;
    std::string value;
    uint32_t number;
};

// The exclusive or of the two halves of the MD5 of the units, little-endian.
inline uint64_t python_md5_units_halves_xor(const std::vector<md5_unit_part>& parts) {
    std::vector<std::string> args;
    for (const md5_unit_part& part : parts)
        args.push_back(part.is_text ? "t" + part.value : "u" + std::to_string(part.number));
    const std::string body =
        "s=b\"\"\n"
        "for a in sys.argv[1:]:\n"
        "    if a[0] == \"t\": s += b\"\".join(struct.pack(\"<I\", ord(c)) for c in a[1:].lower()) + "
        "struct.pack(\"<I\", 0)\n"
        "    else: s += struct.pack(\"<I\", int(a[1:]))";
    const std::string printed = detail::python_md5_fold(body, args, "x");
    return printed.empty() ? 0 : std::stoull(printed);
}

} // namespace tam_testing
