// SHA-256 of bytes written to a stream.
#pragma once

#include "foundation/kv/stream.h"
#include "foundation/zcl/digests/sha256.h"

#include <memory>

namespace KV {

using sha256 = zcl::sha256;

// A sink that hashes what is written to it. The context is cleared when the
// sink goes.
class sha256Sink : public streamOut {
public:
    sha256Sink() : context_(std::make_unique<sha256>()) {}
    void write(const void* buffer, std::size_t n) override { context_->update(buffer, n); }
    sha256& context() { return *context_; }

private:
    std::unique_ptr<sha256> context_;
};

} // namespace KV
