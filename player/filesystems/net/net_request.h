// What every network request of the player shares: the preparation of a new
// HTTP request (certificate exceptions, proxy, tunnelling), the runner that
// executes a blocking operation of the general library under an
// abort_callback and turns the library's failures into exception_io kinds,
// and the small helpers that send the user to a web page.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/zcl/stringLite.h"
#include "sdk/net/https_white_list.h"

namespace KV {
class httpRequest;
}
namespace tamberlyne_io {
class abort_callback;
}
namespace platform {
struct window_handle;
}

namespace tlyn_net {

// A new request, owned by the caller: error statuses throw, the connection
// is kept alive, certificates of the hosts on the white list are not
// checked, plain-HTTP requests go through a CONNECT tunnel when the setting
// asks for it, and the proxy follows the proxy mode (the explicit address as
// it stands, or the system proxy looked up for each URL). A proxy text that
// is no http or https proxy fails the request with KV::invalid_proxy_url when
// it runs, before anything connects. Any thread; may throw what the
// configuration store throws.
std::unique_ptr<KV::httpRequest> initRequest();

using tamberlyne_io::domain_list_contains;

// Whether the certificate of a TLS connection to host goes unchecked: the
// current white list setting names it.
bool skip_certificate_check_for(const std::string& host);

// Runs the operation under the token: the library's sockets and waits of
// this thread watch the token's event while it runs. A token set beforehand
// throws exception_aborted without running it. The library's failures become:
// user_abort exception_aborted; denied exception_io_denied; file_not_found
// exception_io_not_found; file_already_exists exception_io_already_exists;
// network_error_connect and network_error exception_io_net; an HTTP
// authentication failure and an FTP login failure
// exception_io_net_credentials; exception_network_authentication
// exception_io_net_security; other HTTP errors exception_io_net (each with
// the caught text). Anything else passes unchanged. Blocks; any thread;
// calls may nest.
void run_net_operation(const std::function<void()>& operation, tamberlyne_io::abort_callback& abort);

// Returns what the operation returns, under run_net_operation.
template <typename F> auto run_net_operation_value(F&& operation, tamberlyne_io::abort_callback& abort) {
    decltype(operation()) result{};
    run_net_operation([&] { result = operation(); }, abort);
    return result;
}

// Sockets need no start-up here; kept for callers written against it.
inline void winsock_start_once() {}

// Whether SafeOpenURL would hand the URL to the desktop: an http or https
// URL without control characters.
bool is_openable_web_url(std::string_view url);

// Opens a web page in the user's browser (xdg-open, from the main thread),
// without waiting for it. URLs that is_openable_web_url refuses are ignored
// with a console line. Any thread; never throws.
void SafeOpenURL(platform::window_handle parent, const std::string& url);

// "https://" followed by the text.
zcl::stringLite make_https_url(const char* text);

} // namespace tlyn_net
