// Start and quit hooks: every initquit service is told once the program is up
// and once when it is about to go down.
#pragma once

#include <functional>

#include "sdk/service/service.h"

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

// Start and quit hooks made of two functions; an empty one is skipped. Modules
// register one through a single-instance factory:
//   static service_factory_single_t<initquit_from_functions> g_hooks(start, stop);
class initquit_from_functions : public initquit {
public:
    initquit_from_functions(std::function<void()> on_init, std::function<void()> on_quit)
        : m_on_init(std::move(on_init)), m_on_quit(std::move(on_quit)) {}

    void on_init() override {
        if (m_on_init) m_on_init();
    }
    void on_quit() override {
        if (m_on_quit) m_on_quit();
    }

private:
    std::function<void()> m_on_init;
    std::function<void()> m_on_quit;
};
