/*
 * Tests the Ex loads that the image factory interface supplies itself: each has to go through its
 * plain counterpart and write the picture's size to the caller's record. The fake factory
 * implements only the plain loads, logs each call and returns a different fixed size from each
 * load that yields a picture, so the record tells which one ran. Every check of a size starts from
 * a record filled with a stale value, which separates a size written, a zero written and nothing
 * written.
 */
#include "sdk/ui/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A picture of a given size that does nothing else.
class sized_image : public tlyn::image {
public:
    sized_image(double width, double height) : m_size{width, height} {}
    tlyn::string::ptr location() override { return {}; }
    tlyn::memBlock::ptr sourceData() override { return {}; }
    ptr resize(double, double) override { throw std::runtime_error("not here"); }
    tlyn::imageSize_t size() override { return m_size; }
    void saveAsPNG(const char*) override {}
    void saveAsJPEG(const char*, float) override {}
    bool hasAlpha() override { return false; }
    bool reserved_10() override { return false; }
    const tlyn::bitmap* nativeBitmap() override { return nullptr; }
    void reserved_12() override {}

private:
    tlyn::imageSize_t m_size;
};

// Implements only the plain loads; the Ex forms are the interface's own.
class plain_factory : public tlyn::imageFactory {
public:
    std::vector<std::string> calls;
    std::string request;

    tlyn::image::ptr loadStock(const char* name, const void* request16) override {
        calls.push_back(std::string("stock ") + name);
        // The request is a block of 16 bytes without a terminator, so the length is given
        // explicitly.
        request.assign(static_cast<const char*>(request16), 16);
        return make(16, 8);
    }
    tlyn::image::ptr loadFromData(const tlyn::memBlock::ptr&, const tlyn::string::ptr&) override {
        calls.push_back("data");
        // Returns no picture, to show what the Ex form records when a load yields nothing without
        // throwing.
        return {};
    }
    tlyn::image::ptr loadFromBytes(const void*, std::size_t size, const tlyn::string::ptr&) override {
        calls.push_back("bytes " + std::to_string(size));
        return make(3, 4);
    }
    tlyn::image::ptr loadFromPath(const char* path) override {
        calls.push_back(std::string("path ") + path);
        // Thrown after the call is logged, so the refused load still appears in the final list.
        if (std::string(path) == "broken") throw std::runtime_error("broken picture");
        return make(640, 480);
    }
    tlyn::image::ptr findCached(const char*) override { return {}; }

private:
    static tlyn::image::ptr make(double w, double h) { return new service_impl_t<sized_image>(w, h); }
};

// No picture of the fake factory measures 99, so finding 99 afterwards means the record was not
// touched.
tlyn::imageSizeRecord_t stale() {
    tlyn::imageSizeRecord_t record;
    record.width = record.height = 99;
    return record;
}

TEST(ImageFactoryDefaults, ExFormsLoadThroughThePlainOnesAndRecordTheSize) {
    service_impl_single_t<plain_factory> factory;
    tlyn::imageFactory& f = factory;

    tlyn::imageSizeRecord_t record = stale();
    // Copies the 16 characters without the literal's NUL. loadStockEx has to hand these bytes from
    // the record to loadStock, which the next check but one compares.
    std::memcpy(record.request, "0123456789abcdef", 16);
    EXPECT_TRUE(f.loadStockEx("note", &record).is_valid());
    EXPECT_EQ(factory.request, "0123456789abcdef");
    EXPECT_EQ(record.width, 16);
    EXPECT_EQ(record.height, 8);

    record = stale();
    f.loadFromBytesEx("abc", 3, {}, &record);
    EXPECT_EQ(record.width, 3);
    EXPECT_EQ(record.height, 4);

    // Nothing loaded: a zero size.
    record = stale();
    // The zeros below must have been written by the call, since the record held 99 before it.
    EXPECT_TRUE(f.loadFromDataEx({}, {}, &record).is_empty());
    EXPECT_EQ(record.width, 0);
    EXPECT_EQ(record.height, 0);

    record = stale();
    f.loadFromPathEx("file:///a.png", tamberlyne_io::g_abort_dummy, &record);
    EXPECT_EQ(record.width, 640);
    EXPECT_EQ(record.height, 480);

    // A refused load writes nothing: the caller's record stays as it was.
    record = stale();
    EXPECT_THROW(f.loadFromPathEx("broken", tamberlyne_io::g_abort_dummy, &record), std::runtime_error);
    EXPECT_EQ(record.width, 99);
    EXPECT_EQ(record.height, 99);

    // The record may be left out.
    EXPECT_TRUE(f.loadFromPathEx("file:///b.png", tamberlyne_io::g_abort_dummy, nullptr).is_valid());
    // One entry for each Ex call, in order, shows that each reached its plain load exactly once,
    // including the one that threw and the one without a record.
    EXPECT_EQ(factory.calls, (std::vector<std::string>{"stock note", "bytes 3", "data", "path file:///a.png",
                                                       "path broken", "path file:///b.png"}));
}

} // namespace
