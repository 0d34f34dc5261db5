// The plug-in's picture codec on the program's GDI+ images: one decoder and
// one JPEG encoder for the whole program, so the plug-in links no picture
// library of its own. Each call makes and frees its own images, so a call
// owns its pictures on whatever thread it runs.
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/ui/gdi/gdiplus.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/temp_path.h"
#include "plugins/video/sdk/image_codec.h"
#include "uilib/gdiplus_images.h"

namespace zu::img {

namespace {

namespace gp = ui::Gdiplus;
using util::log::Logger;
using util::log::Severity;

// The JPEG encoder's own default when the caller names no quality.
constexpr int kJpegQuality = 75;

class GdiplusImageCodec : public ImageCodec {
public:
    bool Decode(const void* bytes, std::size_t size, Pixels& out) override {
        if (!bytes || size == 0 || size > kMaxImageBytes) return false;
        try {
            gdiplus_startup();
            // The layer refuses a picture whose header claims more than
            // kMaxImageSide a side before its decoder sees the bytes.
            const std::unique_ptr<gp::Image> image = gdiplus_load_image(bytes, size);
            const int width = int(image->GetWidth()), height = int(image->GetHeight());
            if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) return false;
            const std::unique_ptr<gp::Bitmap> copy = gdiplus_resize(image.get(), width, height);
            gp::BitmapData locked;
            gdiplus_check(copy->LockBits(nullptr, gp::ImageLockModeRead, gp::PixelFormat32bppARGB, &locked));
            out.width = width;
            out.height = height;
            out.data.resize(std::size_t(width) * std::size_t(height));
            for (int y = 0; y < height; ++y)
                std::memcpy(&out.data[std::size_t(y) * std::size_t(width)],
                            static_cast<const uint8_t*>(locked.Scan0) + std::ptrdiff_t(y) * locked.Stride,
                            std::size_t(width) * 4);
            copy->UnlockBits(&locked);
            return true;
        } catch (const std::exception& e) {
            Logger(Severity::debug) << "picture not decoded: " << e.what();
            return false;
        }
    }

    bool Encode(const Pixels& pixels, const char* mime_type, std::string& out) override {
        if (!mime_type || pixels.width <= 0 || pixels.height <= 0 ||
            pixels.data.size() != std::size_t(pixels.width) * std::size_t(pixels.height))
            return false;
        std::string path;
        try {
            gdiplus_startup();
            gp::Bitmap bitmap(pixels.width, pixels.height, gp::PixelFormat32bppARGB);
            gdiplus_check(bitmap.GetLastStatus());
            gp::BitmapData locked;
            gdiplus_check(
                bitmap.LockBits(nullptr, gp::ImageLockModeWrite, gp::PixelFormat32bppARGB, &locked));
            for (int y = 0; y < pixels.height; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.Scan0) +
                                                        std::ptrdiff_t(y) * locked.Stride);
                for (int x = 0; x < pixels.width; ++x)
                    row[x] = pixels.at(x, y) | 0xFF000000u;
            }
            gdiplus_check(bitmap.UnlockBits(&locked));
            // The encoder writes files only; the file is made 0600 under a
            // fresh name and removed again.
            path = util::MakeTempPath("tam_deridod_picture_", "tmp");
            gdiplus_save(&bitmap, path.c_str(), mime_type, kJpegQuality);
            std::ifstream in(path, std::ios::binary);
            std::string encoded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            util::RemoveTempPath(path);
            if (encoded.empty() || encoded.size() > 2147483647u) return false;
            out = std::move(encoded);
            return true;
        } catch (const std::exception& e) {
            Logger(Severity::debug) << "picture not encoded: " << e.what();
            util::RemoveTempPath(path);
            return false;
        }
    }
};

service_factory_single_t<GdiplusImageCodec> g_image_codec;

} // namespace

} // namespace zu::img
