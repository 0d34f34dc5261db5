// The entry of tam_input_std. It ships with the program, so it reports the
// program's own version, which the build takes from the core.
#include "sdk/service/component.h"

TAM_COMPONENT_ENTRY()
TAM_DECLARE_COMPONENT_VERSION("Standard Input Array", TAM_CORE_VERSION,
                              "Wave and Wave64 PCM decoding; ID3v2, APEv2 and ID3v1 tags; ZIP archives.")
