// SafeOpenURL offered as a service, for the modules that may not call into
// this one directly.
#include "sdk/net/web_address_opener.h"

#include "player/filesystems/net/net_request.h"

namespace {

class web_address_opener_impl : public web_address_opener {
public:
    void open(platform::window_handle parent, const char* url) override {
        tlyn_net::SafeOpenURL(parent, url ? url : "");
    }
};

service_factory_single_t<web_address_opener_impl> g_web_address_opener;

} // namespace
