// URLs that another host handed the player, such as the transport URLs a
// control point sets on the renderer. The player's HTTP file system fetches
// such a URL without ever reaching this computer's loopback or a link-local
// address: not by its name, not after a redirect, not by a name that answers
// otherwise the second time. The user's own URLs and the player's own
// streams are not concerned. One static instance, provided by the file-system
// module.
#pragma once

#include "sdk/service/service.h"

class network_origin : public service_base {
    TAM_SERVICE_INTERFACE(network_origin, service_base,
                          {0x82165B9B, 0x4333, 0x472F, {0xA2, 0x99, 0xE2, 0xEA, 0xFD, 0x82, 0xAB, 0xAF}})
public:
    // Position 3. Notes the URL (its exact text) as one from the network.
    // The 4096 most recent notes are kept, within 4 MiB of text; a URL is
    // noted when it is handed over, so the ones the player is about to fetch
    // are always among them. Any thread; never throws.
    virtual void note_from_network(const char* url) = 0;
    // Position 4. Whether the URL was noted. Any thread; never throws.
    virtual bool is_from_network(const char* url) = 0;
};
