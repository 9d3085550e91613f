#include "frontend/frame_pacing.h"

#include "frontend/frontend_state.h"
#include "presentation/presenter.h"

// Headless and focus-paused runs are not paced; the windowed pacer lands
// with sound output.
void frame_pace(u32 cycles) {
    if (cycles == 0) cycles = 70224;
    if (frontend.headless || frontend.focus_paused) {
        frame_timing_set_pacing(0.0, cycles);
        return;
    }
}

bool smooth_lcd_get() { return frontend.smooth_lcd != 0; }
void smooth_lcd_set(bool on) { frontend.smooth_lcd = on ? 1 : 0; }
