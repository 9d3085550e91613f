/*
 * Echoes each serial byte to stdout and slides it into a six-byte window, setting the verdict flag
 * once the window spells Passed or Failed; the flag then stays set until the reset.
 */
#include "frontend/entry/serial_verdict.h"

#include <cstdio>
#include <cstring>

u8 serial_tail[6] = {};
u8 serial_verdict_reached = 0;

// The tail is shared by every context; the context is not needed.
void serial_stdout_callback(GuestContext*, u8 byte) {
    std::fputc(byte, stdout);
    std::fflush(stdout);
    std::memmove(serial_tail, serial_tail + 1, sizeof serial_tail - 1);
    serial_tail[sizeof serial_tail - 1] = byte;
    if (std::memcmp(serial_tail, "Passed", 6) == 0 || std::memcmp(serial_tail, "Failed", 6) == 0) {
        serial_verdict_reached = 1;
    }
}

void serial_verdict_reset() {
    std::memset(serial_tail, 0, sizeof serial_tail);
    serial_verdict_reached = 0;
}
