// Play-statistics collectors: told once per track that counts as played (a
// minute of it heard, or a third of it before the next track followed).
#pragma once

#include "sdk/metadb/metadb_handle.h"
#include "sdk/service/service.h"

class playback_statistics_collector : public service_base {
    TAM_SERVICE_INTERFACE(playback_statistics_collector, service_base,
                          {0x97215C5E, 0x7228, 0x4237, {0xB5, 0x2C, 0xA2, 0xB5, 0x50, 0x4E, 0xF7, 0x26}})
public:
    // Position 3. Main thread.
    virtual void on_item_played(metadb_handle_ptr item) = 0;
};
