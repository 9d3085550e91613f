#pragma once
// SHA-256 (FIPS 180-4) of a whole buffer.
#include <cstddef>

#include "core/types.h"

// A null output does nothing; a null input with a non-zero length leaves the
// output unchanged.
void sha256(const u8* data, size_t length, u8 out[32]);
