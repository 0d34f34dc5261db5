// The entry of tam_playcount.
#include "sdk/service/component.h"

TAM_COMPONENT_ENTRY()
TAM_DECLARE_COMPONENT_VERSION("Playback Statistics", "3.1.10", "Collects playback statistics of music.")
