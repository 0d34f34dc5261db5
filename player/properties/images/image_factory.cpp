// The image factory service: images from memory blocks, bytes and paths.
// Nothing is kept in memory between loads; the loader's cache folder is
// where pictures are kept.
#include <cstring>

#include "foundation/zcl/exceptions.h"
#include "platform/shared/bugcheck.h"
#include "player/properties/images/image_win.h"

namespace imaging {

namespace {

class imageFactoryImpl : public tlyn::imageFactory {
public:
    tlyn::image::ptr loadStock(const char*, const void*) override { throw zcl::exception_not_implemented(); }

    tlyn::image::ptr loadFromData(const tlyn::memBlock::ptr& block,
                                  const tlyn::string::ptr& location) override {
        service_ptr_t<imageWin> image = new service_impl_t<imageWin>(block, location);
        image->load();
        return image;
    }

    tlyn::image::ptr loadFromBytes(const void* data, std::size_t size,
                                   const tlyn::string::ptr& location) override {
        return loadFromData(tlyn::makeMemBlock(data, size), location);
    }

    tlyn::image::ptr loadFromPath(const char* path) override {
        return loadFromData(tlyn::memBlock::ptr(), tlyn::makeString(path));
    }

    tlyn::image::ptr findCached(const char*) override { return {}; }
};

service_factory_single_t<imageFactoryImpl> g_factory;

} // namespace

} // namespace imaging
