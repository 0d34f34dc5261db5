// Opening a web page in the user's browser, for modules that reach the
// network layer only through services. One static instance, provided by the
// file-system module.
#pragma once

#include "platform/system/main_loop.h"
#include "sdk/service/service.h"

class web_address_opener : public service_base {
    TAM_SERVICE_INTERFACE(web_address_opener, service_base,
                          {0x3412B790, 0xB2D2, 0x4655, {0xB2, 0x9B, 0x52, 0x98, 0x19, 0xBB, 0x42, 0xF4}})
public:
    // Position 3. Hands an http or https address without control characters
    // to the desktop from the main thread, without waiting; any other address
    // opens nothing and writes a console line. While a modal dialog runs the
    // dialog is brought forward and nothing opens. Any thread; never throws.
    virtual void open(platform::window_handle parent, const char* url) = 0;
};

// Opens address, the value of the advanced setting key, in the browser when
// it is an https:// address. Otherwise (empty, another scheme, or no opener
// registered) opens nothing and writes one console line starting with
// label, naming what (for example "FAQ page") or the refused address. Main
// thread; never throws.
void open_https_address_setting(const char* label, const char* what, const char* key, const char* address);
