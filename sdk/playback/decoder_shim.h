// Decoder shims: services that can take over the work of one DSP by wrapping
// the decoder, so that the decoder's output already carries that DSP's
// effect. The playback engine hands the leading DSPs of the user's chain to
// them through the input manager.
#pragma once

#include <vector>

#include "foundation/zcl/stringLite.h"
#include "sdk/playback/dsp.h"
#include "sdk/input/input.h"

// Any thread.
class decoder_shim : public service_base {
    TAM_SERVICE_INTERFACE(decoder_shim, service_base,
                          {0xAF8AEA76, 0x144F, 0x4770, {0x8D, 0x84, 0x07, 0x27, 0x22, 0x8F, 0x29, 0x08}})
public:
    // Position 3: the GUID of the DSP this shim replaces.
    virtual GUID replaced_dsp() = 0;
    // Position 4: further input GUIDs that belong to the shim; inputs with
    // them are never treated as decoders.
    virtual void list_input_guids(std::vector<GUID>& out) = 0;
    // Position 5: the name shown in the console (UTF-8).
    virtual void get_name(zcl::string_base& out) = 0;
    // Position 6: the decoder with the DSP's effect applied as preset says;
    // context and extra are the caller's, passed through.
    virtual service_ptr_t<input_decoder> wrap_decoder(const service_ptr_t<input_decoder>& decoder,
                                                      void* context, const dsp_preset& preset,
                                                      void* extra) = 0;
};
