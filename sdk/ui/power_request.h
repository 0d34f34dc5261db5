// Keeping the computer (and, when asked, the display) awake: a request holds
// it off idling while its object lives. Main thread.
#pragma once

#include <cstdint>

#include "sdk/service/service.h"

// create_request flag: also keep the display on. The system part is always
// asked for.
inline constexpr uint32_t power_request_flag_display = 1;

class power_request_service : public service_base {
    TAM_SERVICE_INTERFACE(power_request_service, service_base,
                          {0xF09DD61F, 0x8DC9, 0x465E, {0x83, 0x2C, 0xF0, 0x46, 0x3B, 0xEB, 0xE5, 0xC5}})
public:
    // Position 3. A new request for reason (UTF-8; may be empty), in force
    // until the last reference to out goes. Never throws: when the system
    // refuses, out is still a valid object that holds nothing. Blocks for
    // the system's answer.
    virtual void create_request(service_ptr& out, const char* reason, uint32_t flags) = 0;
    // Position 4. True only when the system reports the AC line online;
    // unknown or battery give false.
    virtual bool is_on_ac_power() = 0;
};
