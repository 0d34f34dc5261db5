// The image factory's Ex forms, written once over its plain loads: each
// writes the loaded picture's size into the caller's record.
#include "sdk/ui/image.h"

#include "sdk/filesystem/filesystem_item.h"

namespace tlyn {

namespace {

void recordSize(imageSizeRecord_t* record, const image::ptr& loaded) {
    if (!record) return;
    const imageSize_t size = loaded.is_valid() ? loaded->size() : imageSize_t{};
    record->width = size.width;
    record->height = size.height;
}

// A load that throws leaves the caller's record as it was; one that loads
// nothing writes zero sizes.
template <typename Load> image::ptr loadRecorded(imageSizeRecord_t* record, Load load) {
    image::ptr loaded = load();
    recordSize(record, loaded);
    return loaded;
}

} // namespace

image::ptr imageFactory::loadStockEx(const char* name, imageSizeRecord_t* record) {
    return loadRecorded(record, [&] { return loadStock(name, record ? record->request : nullptr); });
}

image::ptr imageFactory::loadFromDataEx(const memBlock::ptr& block, const string::ptr& location,
                                        imageSizeRecord_t* record) {
    return loadRecorded(record, [&] { return loadFromData(block, location); });
}

image::ptr imageFactory::loadFromBytesEx(const void* data, std::size_t size, const string::ptr& location,
                                         imageSizeRecord_t* record) {
    return loadRecorded(record, [&] { return loadFromBytes(data, size, location); });
}

image::ptr imageFactory::loadFromPathEx(const char* path, tamberlyne_io::abort_callback&,
                                        imageSizeRecord_t* record) {
    return loadRecorded(record, [&] { return loadFromPath(path); });
}

image::ptr imageFactory::loadFromItemEx(tamberlyne_io::fsItemBase* item, tamberlyne_io::abort_callback& abort,
                                        imageSizeRecord_t* record) {
    return loadFromPathEx(item->canonicalPath()->c_str(), abort, record);
}

} // namespace tlyn
