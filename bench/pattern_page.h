// The peer of the page-pattern benchmarks: a page held in memory and in a
// temporary file of its own, and the pcre2grep command that searches that
// file for a pattern, as the benchmark's code of ours searches the text.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace bench {

class pattern_page {
public:
    explicit pattern_page(std::string page_text) : text(std::move(page_text)) {
        char pattern[] = "/tmp/tam_pattern_page_bench_XXXXXX";
        const int fd = ::mkstemp(pattern);
        ::close(fd);
        path = pattern;
        std::ofstream(path, std::ios::binary) << text;
    }
    ~pattern_page() { std::remove(path.c_str()); }
    pattern_page(const pattern_page&) = delete;
    pattern_page& operator=(const pattern_page&) = delete;

    // pcre2grep printing every match of the pattern in the file (caseless
    // unless told otherwise), its output dropped; the buffer takes the whole
    // one-line page.
    std::string grep_command(const std::string& pattern, bool caseless = true) const {
        return std::string("pcre2grep -o ") + (caseless ? "-i " : "") + "--max-buffer-size=33554432 " +
               quoted(pattern) + " " + path + " > /dev/null";
    }

    std::string text;
    std::string path;

private:
    static std::string quoted(const std::string& raw) {
        std::string out = "'";
        for (char c : raw)
            out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }
};

// About 8 MiB of filler words, one line.
inline std::string filler_text() {
    std::string text(8u << 20, 'a');
    for (std::size_t i = 0; i < text.size(); i += 61)
        text[i] = ' ';
    return text;
}

} // namespace bench
