// TagLib's stream interface over the encoders' input stream, for reading
// tags only: every write operation throws. The adapter keeps no position of
// its own, so reading through it moves the shared stream.
#pragma once

#include "encoders/sources/input_stream.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <taglib/tiostream.h>

namespace TagLibX {

class NotImplemented : public std::runtime_error {
public:
    explicit NotImplemented(const std::string& operation)
        : std::runtime_error(operation + ": Not implemented") {}
};

class IStreamReader : public TagLib::IOStream {
public:
    explicit IStreamReader(std::shared_ptr<IInputStream> stream) : m_stream(std::move(stream)) {}

    TagLib::FileName name() const override { return "Dummy"; }
    // Cut to the bytes read; empty at the end or on a failed read.
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector&) override { throw NotImplemented("writeBlock"); }
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {
        throw NotImplemented("insert");
    }
    void removeBlock(unsigned long, unsigned long) override { throw NotImplemented("removeBlock"); }
    bool readOnly() const override { return true; }
    bool isOpen() const override { return true; }
    void seek(long offset, Position p = Beginning) override;
    void clear() override {}
    long tell() const override { return static_cast<long>(m_stream->tell()); }
    long length() override { return static_cast<long>(m_stream->size()); }
    void truncate(long) override { throw NotImplemented("truncate"); }

private:
    std::shared_ptr<IInputStream> m_stream;
};

} // namespace TagLibX
