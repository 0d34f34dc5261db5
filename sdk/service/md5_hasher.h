// The MD5 hasher service (RFC 1321). The one hasher object is stateless and
// shared by every thread; each caller owns its state record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sdk/service/service.h"

// A caller's running digest. Opaque; copyable as plain bytes.
struct md5_hasher_state {
    alignas(8) unsigned char opaque[128];
};

using md5_hasher_result = std::array<uint8_t, 16>;

class md5_hasher : public service_base {
    TAM_SERVICE_INTERFACE(md5_hasher, service_base,
                          {0x4B897EC8, 0xA2F9, 0x478D, {0xA9, 0x5E, 0x1A, 0x21, 0x10, 0xA4, 0x00, 0x78}})
public:
    // Position 3. Starts a new digest in state.
    virtual void initialize(md5_hasher_state& state) = 0;
    // Position 4. Adds bytes to the digest.
    virtual void process(md5_hasher_state& state, const void* data, std::size_t size) = 0;
    // Position 5. The digest of everything added so far; state is left as it
    // was, so more bytes may follow.
    virtual md5_hasher_result get_result(const md5_hasher_state& state) = 0;

    // The digest of one buffer.
    md5_hasher_result process_single(const void* data, std::size_t size) {
        md5_hasher_state state;
        initialize(state);
        process(state, data, size);
        return get_result(state);
    }
};
