// Request preparation, the abortable runner with its exception mapping, and
// the web-page helpers.
#include "player/filesystems/net/net_request.h"

#include <cstring>

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/http_request.h"
#include "foundation/zcl/utf8.h"
#include "platform/system/desktop_open.h"
#include "platform/system/main_loop.h"
#include "player/filesystems/net/net_proxy.h"
#include "player/filesystems/net/net_settings.h"
#include "sdk/service/abort_callback.h"
#include "sdk/config/cfg_var.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/ui/modal_dialog.h"

namespace tlyn_net {

bool skip_certificate_check_for(const std::string& host) {
    return tamberlyne_io::https_certificate_unchecked(host);
}

std::unique_ptr<KV::httpRequest> initRequest() {
    auto request = std::make_unique<KV::httpRequest>();
    // Error statuses surface as exceptions, which run_net_operation turns into exception_io kinds.
    request->acceptAnyStatus = false;
    request->keepAlive = true;
    // Asks the white list when a certificate comes up, so a host added after the request was made
    // still counts.
    request->connection.certificateCheckPredicate = [](const std::string& host) {
        return skip_certificate_check_for(host);
    };
    if (proxy_connect()) {
        request->tunnelHttps = true;
        request->tunnelAll = true;
    }
    switch (proxy_mode_setting().get()) {
    case proxy_mode_explicit: {
        std::string address = proxy_address_setting().get();
        // The address is copied into the resolver, so a later change of the setting leaves this
        // request alone. With an empty address no resolver is set.
        if (!address.empty())
            request->proxyResolver = [address = std::move(address)](const std::string&) { return address; };
        break;
    }
    case proxy_mode_system:
        // The resolver gets the URL being asked for and looks the proxy up then, not while the
        // request is prepared.
        request->proxyResolver = [](const std::string& url) { return proxy_for_url_system(url); };
        break;
    default:
        break;
    }
    return request;
}

void run_net_operation(const std::function<void()>& operation, tamberlyne_io::abort_callback& abort) {
    using namespace tamberlyne_io;
    // A token that is already set ends the call here, before the operation has had any effect.
    throw_exception_aborted(abort);
    try {
        // The library's waits poll the token's own eventfd beside their
        // sockets; nothing is duplicated.
        KV::waitable token(abort.get_abort_event());
        // Both the scope and the token end with the try block, so the handlers below run after the
        // thread has stopped watching the event.
        KV::abortScope scope(token);
        operation();
    } catch (const KV::user_abort&) {
        throw exception_aborted();
    } catch (const KV::denied& e) {
        throw exception_io_denied(e.what());
    } catch (const KV::file_not_found&) {
        throw exception_io_not_found();
    } catch (const KV::file_already_exists&) {
        throw exception_io_already_exists();
    } catch (const KV::network_error_connect& e) {
        // This is the one kind whose text gets a prefix; its handler stands ahead of the general
        // network_error, which passes the text on as it is.
        throw exception_io_net(std::string("Could not connect to the server (") + e.what() + ")");
    } catch (const KV::network_error& e) {
        throw exception_io_net(e.what());
    } catch (const KV::httpRequest::auth_error& e) {
        throw exception_io_net_credentials(e.what());
    } catch (const KV::exception_network_authentication& e) {
        throw exception_io_net_security(e.what());
    } catch (const KV::httpRequest::error& e) {
        throw exception_io_net(e.what());
    } catch (const KV::ftp_error_login& e) {
        throw exception_io_net_credentials(e.what());
    }
}

bool is_openable_web_url(std::string_view url) {
    // The prefix test takes a C string and a string_view need not end in a null, hence the copy. A
    // null inside the view would cut the prefix test short but is caught by the loop below.
    const std::string text(url);
    if (!zcl::utf8_prefix_nocase(text.c_str(), "http://") &&
        !zcl::utf8_prefix_nocase(text.c_str(), "https://"))
        return false;
    // Read as unsigned, the bytes of UTF-8 letters (0x80 and up) are not mistaken for values below
    // 0x20. A space (0x20) passes; a tab, a line break or DEL refuses the URL.
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

void SafeOpenURL(platform::window_handle, const std::string& url) {
    if (!is_openable_web_url(url)) {
        console_broadcast("Not opening a link that is not a web address");
        return;
    }
    // A browser window would come up over a modal dialog the user has yet
    // to answer: that dialog is brought forward instead.
    if (core_api::is_main_thread() && !modal_dialog_can_create_new()) {
        modal_dialog_poke_existing();
        return;
    }
    try {
        // The URL is captured by value because the call may run after this function has returned.
        tlyn::postToMainThread([url] {
            // Asked again here: a dialog may have opened between the posting and this call, and a
            // caller on another thread skipped the first test.
            if (!modal_dialog_can_create_new()) {
                modal_dialog_poke_existing();
                return;
            }
            // A result other than 0 is an errno value, which strerror turns into text.
            if (const int error = platform::open_in_desktop(url); error != 0)
                console_broadcast_labelled("Cannot start xdg-open", std::strerror(error));
        });
    } catch (const std::exception& e) {
        console_broadcast_labelled("Cannot open the link", e.what());
    }
}

zcl::stringLite make_https_url(const char* text) {
    zcl::stringLite out("https://");
    out += text;
    return out;
}

} // namespace tlyn_net
