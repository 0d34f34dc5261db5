// MD5 and CRC-32 of a large file read from the page cache, beside OpenSSL's
// MD5 and zlib's crc32 over the same reads. The file is 1 GiB; the
// environment variable TAM_BENCH_DIGEST_MB sets another size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/anchor.h"
#include "foundation/zcl/digests/crc32.h"
#include "foundation/zcl/digests/md5.h"

namespace {

// Times the MD5 and CRC-32 code against OpenSSL and zlib over one large temporary file. The file
// is made on first use, shared by both benchmarks and removed at exit. Each benchmark reads it
// once untimed, then hands against_anchor two lambdas that read it through the same read_all, so
// both sides carry the same reading cost.
constexpr std::size_t chunk = 1 << 20;

struct big_file {
    std::string path;
    std::size_t size;
    big_file() {
        const char* mb = std::getenv("TAM_BENCH_DIGEST_MB");
        // The setting counts MiB, and the shift turns it into bytes: 64 gives 67,108,864. The size
        // is thus a multiple of chunk, and whole blocks fill it exactly.
        size = static_cast<std::size_t>(mb ? std::atol(mb) : 1024) << 20;
        char pattern[] = "/tmp/digest-bench-XXXXXX";
        const int fd = ::mkstemp(pattern);
        path = pattern;
        std::vector<unsigned char> block(chunk);
        // A fixed start value gives the same contents on every run. The product wraps at 32 bits
        // and its top byte is kept, so the first byte is 211; x carries on between blocks, so they
        // do not simply repeat.
        uint32_t x = 12345;
        for (std::size_t done = 0; done < size; done += chunk) {
            for (unsigned char& b : block)
                b = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 24);
            if (::write(fd, block.data(), chunk) != static_cast<ssize_t>(chunk)) break;
        }
        ::close(fd);
    }
    ~big_file() { ::unlink(path.c_str()); }

    // Reads the whole file in chunks, handing each to f.
    template <typename F> void read_all(F&& f) const {
        // Being static in a template, there is one buffer for each type of callable, reused from
        // call to call. Nested or concurrent calls with the same type would overwrite each other's
        // data.
        static std::vector<unsigned char> buffer(chunk);
        const int fd = ::open(path.c_str(), O_RDONLY);
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), chunk);
            // Zero is the end of the file and a negative value an error; both end the loop. A read
            // may return less than a chunk, so f gets the actual length.
            if (n <= 0) break;
            f(buffer.data(), static_cast<std::size_t>(n));
        }
        ::close(fd);
    }
};

const big_file& file() {
    static big_file instance;
    return instance;
}

void BM_Md5OfFile(benchmark::State& state) {
    const big_file& f = file();
    f.read_all([](const unsigned char*, std::size_t) {}); // into the page cache
    unsigned char digest[16];
    bench::against_anchor(
        state,
        [&] {
            zcl::md5_hash h;
            f.read_all([&](const unsigned char* p, std::size_t n) { h.update(p, n); });
            // Using the result keeps the compiler from discarding the hashing as unused work.
            benchmark::DoNotOptimize(h.finish());
        },
        [&] {
            EVP_MD_CTX* ctx = EVP_MD_CTX_new();
            EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
            f.read_all([&](const unsigned char* p, std::size_t n) { EVP_DigestUpdate(ctx, p, n); });
            EVP_DigestFinal_ex(ctx, digest, nullptr);
            EVP_MD_CTX_free(ctx);
            benchmark::DoNotOptimize(digest[0]);
        });
    // Counts the file once per iteration, although both sides read it: 3 iterations of 1 GiB make
    // 3 GiB.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size));
}
BENCHMARK(BM_Md5OfFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Crc32OfFile(benchmark::State& state) {
    const big_file& f = file();
    f.read_all([](const unsigned char*, std::size_t) {});
    bench::against_anchor(
        state,
        [&] {
            uint32_t crc = 0;
            // The running value goes back in with each piece, so the result covers the whole file
            // however the reads split it.
            f.read_all([&](const unsigned char* p, std::size_t n) { crc = zcl::crc32_update(crc, p, n); });
            benchmark::DoNotOptimize(crc);
        },
        [&] {
            // With a null buffer, zlib returns the starting value for a new checksum.
            uLong crc = crc32(0, nullptr, 0);
            f.read_all([&](const unsigned char* p, std::size_t n) { crc = crc32_z(crc, p, n); });
            benchmark::DoNotOptimize(crc);
        });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size));
}
BENCHMARK(BM_Crc32OfFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
