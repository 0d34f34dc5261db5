// The host's side of the pipe protocol: requests of a 12-byte header
// (u32 noReply, u32 command, u32 length) and `length` payload bytes come in
// on one stream; replies of an 8-byte header (u32 ok, u32 length) and the
// body go out on the other, unless the request asked for none. All integers
// are little-endian.
#pragma once

#include "asio-host/session.h"
#include "foundation/kv/stream.h"

#include <cstdint>
#include <span>
#include <vector>

namespace asiohost {

// Standard input, waited on with poll(). 0 from readSome is the end of input.
class stdinStream : public KV::streamIn {
public:
    explicit stdinStream(int fd) : fd_(fd) {}
    // Throws KV::file_access_error("input failure") when the wait or the read fails.
    std::size_t readSome(void* buffer, std::size_t n) override;

private:
    int fd_;
};

// Standard output. write throws KV::file_access_error("output failure")
// unless every byte was written.
class stdoutStream : public KV::streamOut {
public:
    explicit stdoutStream(int fd) : fd_(fd) {}
    void write(const void* buffer, std::size_t n) override;

private:
    int fd_;
};

// Runs one command under the session lock, appending its result to `reply`.
// Throws command_error (or std::bad_alloc) when the command fails.
void dispatch(uint32_t command, std::span<const uint8_t> payload, std::vector<uint8_t>& reply);

// The longest payload of any request: a write of a whole queue of the
// largest size start output accepts.
inline constexpr uint32_t requestPayloadLimit = uint32_t(queueSampleLimit * 8);

// Serves requests until a quit request was answered. Throws
// KV::file_access_error "input failure" at the end of input or on a failed
// read, "output failure" on a failed write, and std::bad_alloc when a
// payload cannot be held, which a payload over requestPayloadLimit never
// is: it is neither allocated nor read. Failing commands only fail their
// reply.
void commandLoop(KV::streamIn& in, KV::streamOut& out);

} // namespace asiohost
