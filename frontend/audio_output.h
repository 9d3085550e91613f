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
// Platform shut-down's device steps: when a device is open, the music pack
// lets go of it and it is closed; in every case the ring's priming, target
// and low-water mark, the device rate, buffer size and name and the list of
// output devices return to their values before any device was opened.
void audio_shutdown();
