// Icon files for the file types the player registers: a component names the
// icon of an extension whose icon file is not simply "<extension>.ico".
#pragma once

#include "foundation/zcl/stringLite.h"
#include "sdk/service/service.h"

class file_type_icon : public service_base {
    TAM_SERVICE_INTERFACE(file_type_icon, service_base,
                          {0x7C6AEA96, 0x4A19, 0x471B, {0x92, 0x5A, 0xA7, 0xC8, 0xB2, 0x8A, 0x59, 0xE7}})
public:
    // Position 3. The icon file's name for extension (without the dot, case
    // ignored); false when this entry does not speak for that extension.
    virtual bool icon_for_extension(const char* extension, zcl::string_base& out) = 0;
};
