#pragma once
// Helpers shared by the sound unit's register, timing and debug code.
#include "audio/apu.h"

namespace apu_detail {

constexpr u8 kDutyTable[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 0},
};

constexpr u32 kNoiseDivisors[8] = {8, 16, 32, 48, 64, 80, 96, 112};

inline bool powered(const ApuState* apu) { return (apu->nr52 & 0x80) != 0; }

inline u32 frequency(u8 low, u8 high) { return (static_cast<u32>(high & 7) << 8) | low; }

inline bool duty_high(u8 nrx1, i32 pos) { return kDutyTable[nrx1 >> 6][pos & 7] != 0; }

// Current wave sample after the NR32 volume code; position masked so a
// restored or corrupt value can never read outside wave RAM.
inline u8 wave_level(const ApuState* apu) {
    const u32 pos = apu->ch3_position & 31;
    const u8 byte = apu->wave_ram[pos >> 1];
    const u8 sample = (pos & 1) ? (byte & 0x0F) : (byte >> 4);
    switch ((apu->nr32 >> 5) & 3) {
    case 0: return 0;
    case 1: return sample;
    case 2: return static_cast<u8>(sample >> 1);
    default: return static_cast<u8>(sample >> 2);
    }
}

inline u32 noise_divisor(u8 nr43) {
    const u32 d = kNoiseDivisors[nr43 & 7] << (nr43 >> 4);
    return d < 8 ? 8 : d;
}

inline u32 square_period(u8 low, u8 high) { return (2048 - frequency(low, high)) * 4; }
inline u32 wave_period(u8 low, u8 high) { return (2048 - frequency(low, high)) * 2; }

}  // namespace apu_detail
