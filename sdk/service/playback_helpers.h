// Small service conveniences: finding one service of a class by the GUID it
// reports itself, and calling a command service by its GUID.
#pragma once

#include "sdk/playback/playback_control.h"
#include "sdk/service/service.h"

// The shape of services that name themselves: position 3 is their GUID.
class service_with_guid : public service_base {
public:
    // Position 3.
    virtual GUID get_guid() = 0;
};

// Services named by GUID that run a command with one argument.
class guid_command_service : public service_with_guid {
    TAM_SERVICE_INTERFACE(guid_command_service, service_base,
                          {0x942F5EFE, 0xD68B, 0x4BDE, {0xBA, 0x17, 0xC4, 0x42, 0xA8, 0xB2, 0xA4, 0x45}})
public:
    // Positions 4 to 7 belong to the service's other duties.
    virtual void reserved_4() = 0;
    virtual void reserved_5() = 0;
    virtual void reserved_6() = 0;
    virtual void reserved_7() = 0;
    // Position 8: runs the command; the result is the service's.
    virtual bool call(const void* argument) = 0;
};

// The first service of the class (in registry order) whose position-3 GUID is
// wanted; every service of the class must have that shape. False when none.
// A service the registry counted but cannot create is the fatal check.
bool service_find_by_guid(const GUID& class_guid, const GUID& wanted, service_ptr& out);

// Calls the guid_command_service named wanted; false when there is none.
bool service_call_by_guid(const GUID& wanted, const void* argument);

// True for the identifiers that core objects of playback and playlists report
// for themselves ({4BF4B280-...}, {611AF974-...}, {C5CF4A57-...}); the
// playback engine treats their objects apart.
bool is_special_playback_guid(const GUID& guid);
