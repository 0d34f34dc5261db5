// Recording a radio stream in the player's station list, for components that
// play streams of their own.
#pragma once

#include "sdk/service/service.h"

class file_info;

class radio_station_recorder : public service_base {
    TAM_SERVICE_INTERFACE(radio_station_recorder, service_base,
                          {0x72D336AF, 0x3B7E, 0x4FAC, {0xB9, 0x92, 0xCB, 0xF4, 0x61, 0x10, 0x8C, 0x0C}})
public:
    // Position 3. Records the stream as a station the way a played stream is
    // recorded: nothing while "radio.trackPlaying" is off; a stored stream
    // only gets a missing bitrate filled in. May throw the store's SQLite
    // errors. Any thread; may block briefly.
    virtual void record(const char* path, const file_info& info) = 0;
};
