// The command loop, the dispatcher and the standard streams it runs on.
#include "asio-host/protocol.h"

#include "asio-host/command_error.h"
#include "asio-host/session.h"
#include "foundation/kv/exceptions.h"

#include <cerrno>
#include <mutex>
#include <new>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace asiohost {
namespace {

// Reads requests one after another from a byte stream, runs each against the single session and
// writes back its result. commandLoop reads a full header and payload before it calls dispatch,
// which holds the session lock for the whole command; no lock is held while request or reply bytes
// are moved. A command_error or failed allocation inside a command becomes a failed reply and the
// loop goes on. A stream failure leaves commandLoop as an exception, since the place in the byte
// sequence is then lost.
uint32_t readU32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void writeU32(KV::streamOut& out, uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                              uint8_t(value >> 24)};
    out.write(bytes, 4);
}

// Reads exactly n bytes; the end of input before that is an input failure.
void readFully(KV::streamIn& in, uint8_t* buffer, std::size_t n) {
    for (std::size_t done = 0; done < n;) {
        const std::size_t got = in.readSome(buffer + done, n - done);
        if (got == 0) throw KV::file_access_error("input failure");
        done += got;
    }
}

} // namespace

std::size_t stdinStream::readSome(void* buffer, std::size_t n) {
    if (n == 0) return 0;
    for (;;) {
        pollfd ready{fd_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, -1);
        if (polled < 0 && errno == EINTR) continue;
        if (polled < 0) throw KV::file_access_error("input failure");
        // A hang-up of the writer also ends the poll; read then delivers what is left in the pipe
        // and finally 0.
        const ssize_t got = ::read(fd_, buffer, n);
        if (got >= 0) return static_cast<std::size_t>(got);
        // EAGAIN can come from a non-blocking descriptor; the next round waits in poll again.
        if (errno == EINTR || errno == EAGAIN) continue;
        throw KV::file_access_error("input failure");
    }
}

void stdoutStream::write(const void* buffer, std::size_t n) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    for (std::size_t done = 0; done < n;) {
        const ssize_t put = ::write(fd_, bytes + done, n - done);
        if (put < 0 && errno == EINTR) continue;
        // A pipe may take only part of the data, so the loop goes on from done. A result of 0
        // counts as a failure, which keeps the loop from repeating without progress.
        if (put <= 0) throw KV::file_access_error("output failure");
        done += static_cast<std::size_t>(put);
    }
}

void dispatch(uint32_t command, std::span<const uint8_t> payload, std::vector<uint8_t>& reply) {
    session& s = session::instance();
    std::lock_guard hold(s.lock());
    switch (command) {
    case 0: // quit: the loop ends after the reply
    case 1:
        return;
    case 2:
        return s.listDrivers(payload, reply);
    case 3:
        return s.showControlPanel(payload);
    case 4:
        return s.openDriver(payload);
    case 5:
        return s.listChannels(reply);
    case 6:
        return s.setGain(payload);
    case 7:
        return s.startOutput(payload);
    case 8:
        return s.startNoise(payload);
    case 9:
        return s.queryFree(reply);
    case 10:
        return s.writeSamples(payload);
    case 11:
        return s.start();
    case 12:
        return s.stop();
    case 13:
        return s.queryPosition(reply);
    case 14:
        return s.reset();
    default:
        throw command_error("Unknown command");
    }
}

void commandLoop(KV::streamIn& in, KV::streamOut& out) {
    std::vector<uint8_t> payload;
    std::vector<uint8_t> reply;
    for (bool quit = false; !quit;) {
        uint8_t header[12];
        readFully(in, header, sizeof header);
        const uint32_t noReply = readU32(header);
        const uint32_t command = readU32(header + 4);
        const uint32_t length = readU32(header + 8);
        // Sized from the peer's word alone, a payload could ask for gigabytes
        // before one byte of it arrived.
        if (length > requestPayloadLimit) throw std::bad_alloc();
        payload.assign(length, 0);
        // With a length of 0 this returns without touching the stream, so commands without a
        // payload do not wait for more input.
        readFully(in, payload.data(), payload.size());

        reply.clear();
        bool ok = true;
        // Replaces whatever the command had already appended, so a failed reply holds nothing but
        // the message.
        const auto fail = [&](const std::string& text) {
            ok = false;
            reply.assign(text.begin(), text.end());
        };
        // Exceptions of other types are not caught here and end the loop.
        try {
            dispatch(command, payload, reply);
        } catch (const command_error& failure) {
            fail(failure.what());
        } catch (const std::bad_alloc&) {
            fail("bad allocation");
        } catch (const std::length_error&) {
            // A queue too large for the address space fails like one too large for memory.
            fail("bad allocation");
        }
        // Set before the noReply check, so that a quit that wants no reply still ends the loop:
        // continue goes on to the loop condition.
        quit = command == 0;
        if (noReply != 0) continue;
        // An unknown command, for instance, is answered with ok 0, length 15 and the 15 bytes of
        // "Unknown command".
        writeU32(out, ok ? 1 : 0);
        writeU32(out, static_cast<uint32_t>(reply.size()));
        if (!reply.empty()) out.write(reply.data(), reply.size());
    }
}

} // namespace asiohost
