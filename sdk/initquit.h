// Start and quit hooks: every initquit service is told once the program is up
// and once when it is about to go down.
#pragma once

#include "sdk/service.h"

class initquit : public service_base {
    TAM_SERVICE_INTERFACE(initquit, service_base,
                          {0x113773C4, 0xB387, 0x4B48, {0x8B, 0xDF, 0xAB, 0x58, 0xBC, 0x6C, 0xE5, 0x38}})
public:
    // Position 3. Start-up has brought every service up; the command line of
    // the program's own start has been processed. Main thread.
    virtual void on_init() {}
    // Position 4. Shut-down has begun; services are still available. Main
    // thread.
    virtual void on_quit() {}
};
