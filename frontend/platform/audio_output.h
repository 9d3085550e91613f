#pragma once
// The audio ring between the sound unit's sink (main thread) and the SDL
// audio callback (audio thread), and the output device.
//
// One writer, one reader: the main thread stages frames and publishes
// write_index with release order; the callback acquires it, drains, and
// publishes read_index with release order, which the writer acquires before
// it reuses a slot. Resets run with the device locked or closed.
#include <SDL.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/types.h"

struct GuestContext;

constexpr u32 kAudioRingFrames = 16384;
constexpr u32 kAudioRingMask = kAudioRingFrames - 1;
constexpr u32 kAudioPublishEvery = 32;
constexpr u32 kAudioMaxTarget = 8192;

struct AudioFrame {
    i16 left;
    i16 right;
};
static_assert(sizeof(AudioFrame) == 4, "frames are copied as interleaved stereo");

struct AudioRing {
    AudioFrame frames[kAudioRingFrames];
    u32 staging_index;                 // main thread only
    u32 staged_count;                  // main thread only
    std::atomic<u32> write_index;      // stored by the main thread
    std::atomic<u32> read_index;       // stored by the callback
    std::atomic<u64> underruns;        // zero-filled frames, added by the callback
    u64 underruns_seen;                // main thread: last value folded into the statistics
    u8 primed;
    u32 target_fill;
    u32 low_water;
};

struct AudioOutput {
    u32 device;         // 0 = none open
    u32 rate;           // 44,100 while none is open
    u32 device_buffer;  // frames; 0 while none is open
    std::vector<std::string> device_names;
};

// What the callback applies to the ring's samples.
struct AudioGain {
    bool muted;
    i32 volume_percent;  // master volume, 0..200
    i32 duck_percent;    // music pack ducking, 0..100
};

// Pure ring operations, also used on rings of the tests' own.
// Published frames not yet played, as the main thread sees them.
u32 audio_ring_fill(const AudioRing* ring);
// False when the ring is full; the frame is then not stored.
bool audio_ring_stage(AudioRing* ring, i16 left, i16 right);
// Publishes the staged frames; returns how many there were.
u32 audio_ring_publish(AudioRing* ring);
// Callback steps 1-4: writes `frames` interleaved frames to out, scaled by the
// gain, zeros past the available ones (counted as underruns). Returns the
// number of frames taken from the ring.
u32 audio_ring_drain(AudioRing* ring, i16* out, u32 frames, const AudioGain& gain);
// Underrun frames added since the last take, at most 0xFFFFFFFF; the ring
// remembers the value it has handed on.
u32 audio_ring_take_underruns(AudioRing* ring);
// Target fill and low-water mark for a device rate, buffer and latency.
void audio_compute_targets(u32 rate, u32 device_buffer, i32 latency_ms, u32* target_fill, u32* low_water);

// Host callback slot 1.
void audio_push_sample(GuestContext* ctx, i16 left, i16 right);
// Publishes the frames staged since the last commit.
void audio_commit();
// SDL's audio callback; userdata is unused.
void audio_callback(void* userdata, Uint8* stream, int length);
bool audio_open_device(const char* name, bool keep_counters);
// Closes the device and opens the configured one, falling back to the
// default. Does nothing while SDL's audio subsystem is not running.
bool audio_open(bool keep_counters);
void audio_reset_stream(bool keep_counters);
void audio_list_devices();
void audio_update_target();
// The device steps of the platform's shut-down: closes the device and
// forgets the device list.
void audio_shutdown();
const std::vector<std::string>& audio_device_names();
// audio_ring_take_underruns on the device's ring.
u32 audio_take_underruns();

// True while samples are wanted: a device is open, sound is on, the platform
// is in the foreground, not headless, and the speed in force is exactly 100 %.
bool audio_accepting_samples();
// Sets an open device playing when the ring is primed, sound is on, the
// platform is neither headless nor focus-paused and the speed is 100 %;
// pauses it otherwise. For pause and resume on focus changes.
void audio_sync_pause();

const AudioRing& audio_ring_state();
const AudioOutput& audio_output_state();
