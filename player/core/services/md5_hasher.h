// The core's md5_hasher service: one stateless object for the whole process.
#pragma once

#include "sdk/service/md5_hasher.h"

// Any thread: the object keeps nothing between calls; the caller's state
// record holds the digest in progress.
class md5_hasher_impl : public md5_hasher {
public:
    void initialize(md5_hasher_state& state) override;
    void process(md5_hasher_state& state, const void* data, std::size_t size) override;
    md5_hasher_result get_result(const md5_hasher_state& state) override;
};
