#pragma once
// The outcome of the last slot operation (saved, loaded, failed, slot
// chosen), shown over the game for a few seconds after it happened, drawn
// inside the presenter's Dear ImGui frame.
#include "core/types.h"

constexpr u64 kSlotNoticeMs = 3000;

// True while FrontendState.slot_message is set and was set less than
// kSlotNoticeMs before now_ms (SDL_GetTicks64).
bool slot_notice_visible(u64 now_ms);
void slot_notice_draw();
