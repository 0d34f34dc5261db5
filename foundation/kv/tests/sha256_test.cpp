/*
 * Checks SHA-256 digests against known vectors and the sha256sum program, both for whole buffers
 * and for a sink fed in pieces. Digests are compared as hex text. The program must be installed
 * and /tmp writable for the padding test.
 */
#include "foundation/kv/sha256_sink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Takes the context by non-const reference because finish() also resets it: a second call would
// give the digest of no data.
std::string hexOf(KV::sha256& context) {
    return zcl::sha256_hex(context.finish());
}

std::string digestOf(const std::string& bytes) {
    return zcl::sha256_hex(zcl::sha256_of(bytes.data(), bytes.size()));
}

// The coreutils sha256sum program over the bytes: an independent digest.
std::string sha256sumOf(const std::string& bytes) {
    // mkstemp writes the unique name over the X characters, so this must be a writable array.
    char path[] = "/tmp/kv_sha256_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
    const std::string command = std::string("sha256sum ") + path;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    char line[256] = {};
    EXPECT_NE(fgets(line, sizeof line, pipe), nullptr);
    // pclose waits for the program to exit, so the file may be removed only after it.
    EXPECT_EQ(pclose(pipe), 0);
    unlink(path);
    // The line starts with 64 hex digits, followed by the file name, which is cut off.
    return std::string(line, 64);
}

TEST(KvSha256, KnownVectors) {
    EXPECT_EQ(digestOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digestOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digestOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(KvSha256, ByteByByteEqualsOneWrite) {
    KV::sha256Sink pieces;
    pieces.write("a", 1);
    pieces.write("b", 1);
    // An empty write between the others must leave the digest unchanged.
    pieces.write("", 0);
    pieces.write("c", 1);
    KV::sha256Sink whole;
    whole.write("abc", 3);
    EXPECT_EQ(hexOf(pieces.context()), hexOf(whole.context()));
}

TEST(KvSha256, PaddingBoundariesMatchSha256sum) {
    // Padding adds at least 9 bytes: a marker and an 8-byte length. 55 bytes just fill one 64-byte
    // block, while 56 spill into a second.
    for (std::size_t length : {55u, 56u, 63u, 64u, 65u, 1000u}) {
        std::string bytes;
        for (std::size_t i = 0; i < length; ++i)
            bytes += char('a' + i % 26);
        EXPECT_EQ(digestOf(bytes), sha256sumOf(bytes)) << length << " bytes";
        // Through the sink in uneven pieces.
        KV::sha256Sink sink;
        // Seven does not divide 64, so pieces straddle block borders. The last may be shorter: 55
        // bytes end with a piece of 6.
        for (std::size_t at = 0; at < length; at += 7)
            sink.write(bytes.data() + at, std::min<std::size_t>(7, length - at));
        EXPECT_EQ(hexOf(sink.context()), sha256sumOf(bytes)) << length << " bytes in pieces";
    }
}

TEST(KvSha256, FinishStartsOver) {
    KV::sha256 context;
    context.update("abc", 3);
    context.finish();
    EXPECT_EQ(hexOf(context), digestOf(""));
}

} // namespace
