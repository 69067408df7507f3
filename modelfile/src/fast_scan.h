// The fast scan: whole sections of numbers read 64 bytes at a time, with
// every number that it cannot prove it converts as the exact scan would left
// to the exact scan.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file_source.h"

// Tests set this to take a narrower build of the fast scan than the
// processor could run: 0 the widest it runs, 1 one narrower (no AVX-512),
// 2 the build for any x86-64.
extern int model_data_narrower_scan;

namespace model_data {

// Each reads count values of one section into out, in the file's order, a
// value the file does not supply as 0. Stops reading early where every
// further conversion of the kind would fail.
void ReadFloats(Source& in, size_t count, float* out);        // "%f"
void ReadPositions(Source& in, size_t count, float* out);     // "%f", a missing z as -0
void ReadLowBytes(Source& in, size_t count, uint8_t* out);    // "%u", low 8 bits
void ReadLowShorts(Source& in, size_t count, uint16_t* out);  // "%d", low 16 bits

}  // namespace model_data
