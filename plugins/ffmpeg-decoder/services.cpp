// The services of the external decoder that exist so far.
#include "plugins/ffmpeg-decoder/cache_folder.h"
#include "sdk/initquit.h"

namespace {

class cache_cleanup : public initquit {
public:
    void on_quit() override { ffmpeg_decoder::cacheFolderEmpty(); }
};

service_factory_single_t<cache_cleanup> g_cache_cleanup;

} // namespace
