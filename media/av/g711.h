// G.711 mu-law companding between 16-bit linear PCM and 8-bit codes.
//
// The devices send and expect 8 kHz mono mu-law, 64 samples (one byte each)
// per packet. The expansion is the usual one to 16-bit values (the 14-bit
// G.711 magnitudes scaled by four); the compression uses bias 132 and eight
// segments and saturates any magnitude above 32635 to the largest code.
#pragma once

#include <cstddef>
#include <cstdint>

// One code to one linear sample.
int16_t MuLawDecode(uint8_t code);

// One linear sample to one code.
uint8_t MuLawEncode(int16_t sample);

// count codes from in to count samples at out.
void MuLawDecodeBlock(const uint8_t *in, int16_t *out, size_t count);

// count samples from in to count codes at out.
void MuLawEncodeBlock(const int16_t *in, uint8_t *out, size_t count);
