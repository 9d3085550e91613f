#pragma once
// The audio ring between the sound unit's sink (main thread) and the SDL
// audio callback (audio thread), and the output device.
#include <string>
#include <vector>

#include "core/types.h"

struct GuestContext;

// Host callback slot 1.
void audio_push_sample(GuestContext* ctx, i16 left, i16 right);
// Publishes the frames staged since the last commit.
void audio_commit();
bool audio_open(bool keep_counters);
void audio_reset_stream(bool keep_counters);
void audio_list_devices();
void audio_update_target();
const std::vector<std::string>& audio_device_names();
// Pauses an open device or lets it play: it plays only when sound is on, the
// platform is not headless, the game is not paused in the background, the
// effective speed is exactly 100 and the ring is primed. Used when the
// application goes to the background or comes back.
void audio_apply_pause();
// SDL id of the open output device, 0 when none is open.
u32 audio_device_id();
