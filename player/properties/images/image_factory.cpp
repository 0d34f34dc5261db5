// The image factory service: images from memory blocks, bytes and paths.
// Nothing is kept in memory between loads; the loader's cache folder is
// where pictures are kept.
#include <cstring>

#include "foundation/zcl/exceptions.h"
#include "platform/shared/bugcheck.h"
#include "player/properties/images/image_win.h"
#include "sdk/filesystem/filesystem_item.h"

namespace imaging {

namespace {

void recordSize(tlyn::imageSizeRecord_t* record, const tlyn::image::ptr& image) {
    if (!record) return;
    const tlyn::imageSize_t size = image.is_valid() ? image->size() : tlyn::imageSize_t{};
    record->width = size.width;
    record->height = size.height;
}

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

    tlyn::image::ptr loadStockEx(const char* name, tlyn::imageSizeRecord_t* record) override {
        recordSize(record, {});
        tlyn::image::ptr image = loadStock(name, record ? record->request : nullptr);
        recordSize(record, image);
        return image;
    }

    tlyn::image::ptr loadFromDataEx(const tlyn::memBlock::ptr& block, const tlyn::string::ptr& location,
                                    tlyn::imageSizeRecord_t* record) override {
        recordSize(record, {});
        tlyn::image::ptr image = loadFromData(block, location);
        recordSize(record, image);
        return image;
    }

    tlyn::image::ptr loadFromBytesEx(const void* data, std::size_t size, const tlyn::string::ptr& location,
                                     tlyn::imageSizeRecord_t* record) override {
        recordSize(record, {});
        tlyn::image::ptr image = loadFromBytes(data, size, location);
        recordSize(record, image);
        return image;
    }

    tlyn::image::ptr loadFromPathEx(const char* path, tamberlyne_io::abort_callback&,
                                    tlyn::imageSizeRecord_t* record) override {
        recordSize(record, {});
        tlyn::image::ptr image = loadFromPath(path);
        recordSize(record, image);
        return image;
    }

    tlyn::image::ptr loadFromItemEx(tamberlyne_io::fsItemBase* item, tamberlyne_io::abort_callback& abort,
                                    tlyn::imageSizeRecord_t* record) override {
        return loadFromPathEx(item->canonicalPath()->c_str(), abort, record);
    }
};

service_factory_single_t<imageFactoryImpl> g_factory;

} // namespace

} // namespace imaging
