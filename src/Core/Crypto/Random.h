#pragma once

#include "Core/BytesView.h"

#include <cstddef>
#include <cstdint>

namespace Core::Crypto {

// count bytes from the process-wide CTR-DRBG generator, at most 1024 per call; a failed draw
// throws "Error generating random bytes". The generator is seeded from the platform's entropy
// on first use; when that fails, the call throws "Error initializing random number generator"
// and the next call tries again.
BytesView RandomBytes(uint64_t count);

// The generator as the random source Mbed TLS takes: pass RandomSource with RandomSourceState()
// (which seeds the generator, or throws as RandomBytes does). Draws are serialised.
int RandomSource(void* state, unsigned char* output, size_t length);
void* RandomSourceState();

} // namespace Core::Crypto
