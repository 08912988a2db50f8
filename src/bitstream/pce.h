// The program configuration element: default record, stream parser, record
// validation, and the byte form exchanged by vexaSetPCEBin / vexaGetPCEBin.
#pragma once

#include <cstdint>

#include "core/core_state.h"

namespace vexa {

// Fills the default program: one channel pair in front (stereo).
void initPceRecord(PceRecord* pce);

// Parses a program_config_element from the input bit reader into the
// decoder's record, counting its channels into pce_channels. With
// use_external_pce set the element is read past and dropped: the record and
// pce_channels keep what the host installed. 0, ERR_BUFFER_OVERRUN or
// ERR_CONFIG.
int32_t program_config_element(DecoderCore* core);

// True when every count fits its array and every field its bit width.
bool pceRecordIsValid(const PceRecord& pce);

// Parses the byte form (length bytes at data, at most kPceBinBufferBytes;
// the bytes behind them read as zero) from bit 0 into the decoder's record.
// Cannot fail.
int32_t readPceBin(DecoderCore* core, const uint8_t* data, int32_t length);

// Encodes the decoder's record in the byte form, stores the byte count in
// *length and the bytes at destination. Cannot fail.
int32_t writePceBin(DecoderCore* core, uint8_t* destination, int32_t* length);

}  // namespace vexa
