/*
 * Carries stereo frames from the emulation to SDL's audio thread through a ring with one producer
 * and one consumer. audio_push_sample stages frames, audio_commit publishes them in batches, and
 * audio_callback drains them with volume, duck and mute applied. The device stays paused until the
 * ring has filled to its target, which gives the stream its latency cushion. Opening a device sets
 * the rate and buffer size first, then the target, and then resets the stream.
 */
#include "frontend/platform/audio_output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frontend/frontend_state.h"
#include "frontend/input/hotkeys.h"
#include "frontend/platform/audio_stats.h"
#include "presentation/packs/music_pack.h"

namespace {

AudioRing g_ring{};
// Device 0 means that none is open, and the code here tests for that before using it.
AudioOutput g_output{0, 44100, 0, {}};

constexpr i32 kMaxVolume = 200;

// The sound plays only in the foreground at exactly 100 %; the sink adds
// the device and the maximum-speed toggle to this.
bool sound_should_play() {
    return frontend.audio_enabled && !frontend.headless && !frontend.focus_paused &&
           effective_speed_percent() == 100;
}

void set_device_paused(bool paused) {
    if (g_output.device) SDL_PauseAudioDevice(g_output.device, paused ? 1 : 0);
}

i16 scale_sample(i16 s, i64 g) {
    // Multiplied in 64 bits and then clamped, so loud samples saturate instead of wrapping: 20000
    // at 200 % becomes 32767. A sample of -5 at 150 % becomes -7.
    const i64 v = g * s / 100;  // truncates toward zero
    return static_cast<i16>(std::clamp<i64>(v, -32768, 32767));
}

void scale_samples(const AudioFrame* in, i16* out, u32 frames, i64 g) {
    for (u32 i = 0; i < frames; ++i) {
        out[2 * i] = scale_sample(in[i].left, g);
        out[2 * i + 1] = scale_sample(in[i].right, g);
    }
}

}  // namespace

// The subtraction may wrap below zero, and the mask corrects it: write index 2 and read index 3
// short of the end give a fill of 5.
u32 audio_ring_fill(const AudioRing* ring) {
    const u32 w = ring->write_index.load(std::memory_order_relaxed);
    const u32 r = ring->read_index.load(std::memory_order_acquire);
    return (w - r) & kAudioRingMask;
}

// Writes a frame that the callback cannot see until audio_ring_publish. One slot stays empty,
// because a completely full ring would have equal indices and look empty.
bool audio_ring_stage(AudioRing* ring, i16 left, i16 right) {
    const u32 next = (ring->staging_index + 1) & kAudioRingMask;
    // Acquire: the callback's reads of this slot come before our write.
    if (next == ring->read_index.load(std::memory_order_acquire)) return false;
    ring->frames[ring->staging_index] = AudioFrame{left, right};
    ring->staging_index = next;
    ring->staged_count += 1;
    return true;
}

u32 audio_ring_publish(AudioRing* ring) {
    const u32 n = ring->staged_count;
    if (n == 0) return 0;
    // The release pairs with the acquire load in audio_ring_drain, so the callback sees the frame
    // data before the index that announces it.
    ring->write_index.store(ring->staging_index, std::memory_order_release);
    ring->staged_count = 0;
    return n;
}

// Runs on the consumer side and fills all of the requested frames, with silence where the ring
// runs short. It returns the number of frames taken from the ring.
u32 audio_ring_drain(AudioRing* ring, i16* out, u32 frames, const AudioGain& gain) {
    const u32 w = ring->write_index.load(std::memory_order_acquire);
    const u32 r = ring->read_index.load(std::memory_order_relaxed);
    const u32 n = std::min((w - r) & kAudioRingMask, frames);
    // 64 bits: a volume and duck from the settings files must not overflow.
    const i64 c = static_cast<i64>(gain.volume_percent) * gain.duck_percent;
    u32 done = 0;
    while (done < n) {
        const u32 at = (r + done) & kAudioRingMask;
        // A run past the end of the array is split in two: the first piece stops at the end and
        // the next pass starts at slot 0.
        const u32 piece = std::min(n - done, kAudioRingFrames - at);
        i16* dst = out + done * 2;
        // Below 100 the gain would divide down to 0 %, so silence is written directly. Muted
        // frames are still consumed, which keeps old sound from playing after unmuting.
        if (gain.muted || c < 100) {
            std::memset(dst, 0, piece * sizeof(AudioFrame));
        } else if (c >= 10000 && c <= 10099) {
            std::memcpy(dst, &ring->frames[at], piece * sizeof(AudioFrame));
        } else {
            scale_samples(&ring->frames[at], dst, piece, c / 100);
        }
        done += piece;
    }
    if (n < frames) {
        std::memset(out + n * 2, 0, (frames - n) * sizeof(AudioFrame));
        ring->underruns.fetch_add(frames - n, std::memory_order_relaxed);
    }
    // Published after the copying is done: once the index moves, the producer may overwrite these
    // slots.
    ring->read_index.store((r + n) & kAudioRingMask, std::memory_order_release);
    return n;
}

// Returns the underruns since the previous call. The callback's counter is left running and a
// second value remembers what was seen, so no increment is lost to a reset.
u32 audio_ring_take_underruns(AudioRing* ring) {
    const u64 now = ring->underruns.load(std::memory_order_relaxed);
    const u64 diff = now - ring->underruns_seen;
    ring->underruns_seen = now;
    return diff > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(diff);
}

// Converts latency to frames, rounded up, but not less than one device buffer or more than
// kAudioMaxTarget. At 44100 Hz, 33 ms gives 1456 frames; a device buffer of 2048 raises that to
// 2048, with a low water mark of 1024, if the cap allows.
void audio_compute_targets(u32 rate, u32 device_buffer, i32 latency_ms, u32* target_fill, u32* low_water) {
    const i64 r = rate ? rate : 44100;
    const i64 b = device_buffer ? device_buffer : 512;
    const i64 t = (r * latency_ms + 999) / 1000;
    const u32 target = static_cast<u32>(std::min<i64>(std::max(t, b), kAudioMaxTarget));
    *target_fill = target;
    *low_water = std::max<u32>(target / 2, 1);
}

bool audio_accepting_samples() { return g_output.device != 0 && !frontend.max_speed && sound_should_play(); }

// Call after a change to anything sound_should_play reads. An unprimed ring keeps the device
// paused, and audio_commit starts it later.
void audio_sync_pause() {
    if (g_output.device) set_device_paused(!(g_ring.primed && sound_should_play()));
}

void audio_push_sample(GuestContext*, i16 left, i16 right) {
    if (!audio_accepting_samples()) return;
    if (!audio_ring_stage(&g_ring, left, right)) {
        // The ring is full: what is staged gets published so the callback can make room, and this
        // one frame is dropped.
        audio_commit();
        if (audio_stats.active) {
            audio_stats.dropped += 1;
            audio_stats.total_dropped += 1;
        }
        return;
    }
    // Publishing in batches avoids an atomic index store for every sample.
    if (g_ring.staged_count >= kAudioPublishEvery) audio_commit();
}

void audio_commit() {
    const u32 n = audio_ring_publish(&g_ring);
    if (n == 0) return;
    if (audio_stats.active) {
        audio_stats.queued += n;
        audio_stats.total_queued += n;
    }
    // Priming happens once per stream reset. Later underruns do not pause the device; the drain
    // fills those gaps with silence.
    if (!g_ring.primed && audio_ring_fill(&g_ring) >= g_ring.target_fill) {
        g_ring.primed = 1;
        set_device_paused(!sound_should_play());
    }
}

void audio_callback(void*, Uint8* stream, int length) {
    if (!stream || length <= 0) return;
    // A stereo frame of 16-bit samples takes 4 bytes, so 8192 bytes are 2048 frames.
    const u32 frames = static_cast<u32>(length) / sizeof(AudioFrame);
    AudioGain gain{};
    gain.muted = frontend.muted.load(std::memory_order_relaxed) != 0;  // once: mix and ring agree
    gain.volume_percent = std::clamp<i32>(frontend.volume_percent.load(std::memory_order_relaxed), 0, kMaxVolume);
    gain.duck_percent = music_pack_duck_percent();
    i16* out = reinterpret_cast<i16*>(stream);
    audio_ring_drain(&g_ring, out, frames, gain);
    // Has to follow the drain, which overwrites the whole buffer.
    if (!gain.muted) music_pack_mix(out, static_cast<int>(frames));
}

void audio_update_target() {
    audio_compute_targets(g_output.rate, g_output.device_buffer, frontend.latency_ms, &g_ring.target_fill,
                          &g_ring.low_water);
}

void audio_reset_stream(bool keep_counters) {
    // The lock keeps the callback out while both indices and the frames are reset; that is why
    // relaxed stores are enough here.
    if (g_output.device) SDL_LockAudioDevice(g_output.device);
    g_ring.write_index.store(0, std::memory_order_relaxed);
    g_ring.read_index.store(0, std::memory_order_relaxed);
    g_ring.staging_index = 0;
    g_ring.staged_count = 0;
    std::memset(g_ring.frames, 0, sizeof g_ring.frames);
    g_ring.primed = 0;
    audio_stats_fold_underruns();
    audio_stats_set_buffer(0, kAudioRingFrames, g_output.rate);
    if (g_output.device) {
        // Stays paused until audio_commit primes the ring again.
        SDL_PauseAudioDevice(g_output.device, 1);
        SDL_UnlockAudioDevice(g_output.device);
    }
    if (!keep_counters) {
        g_ring.underruns.store(0, std::memory_order_relaxed);
        g_ring.underruns_seen = 0;
    }
}

bool audio_open_device(const char* name, bool keep_counters) {
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = 44100;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 2048;
    want.callback = audio_callback;
    want.userdata = nullptr;
    // The final 0 allows no format changes, so SDL converts where needed and the callback can rely
    // on 16-bit stereo.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    g_output.device = id;
    if (id == 0) return false;
    g_output.rate = static_cast<u32>(have.freq);
    g_output.device_buffer = have.samples;
    music_pack_set_audio_device(id);
    // Needs the rate and buffer size stored just above.
    audio_update_target();
    audio_reset_stream(keep_counters);
    std::fprintf(stderr,
                 "[SDL] Audio initialized: %d Hz, %d channels, device '%s', buffer %d samples, target latency %u ms\n",
                 have.freq, have.channels, (name && *name) ? name : "System Default", have.samples,
                 static_cast<unsigned>(frontend.latency_ms));
    return true;
}

namespace {

// Closes the open device, if any; its thread has stopped when this returns.
void close_device() {
    if (g_output.device) {
        // The music pack is told before the device closes, so it does not keep the id of a closed
        // device.
        music_pack_set_audio_device(0);
        SDL_CloseAudioDevice(g_output.device);
        g_output.device = 0;
    }
    g_ring.primed = 0;
    g_ring.target_fill = 0;
    g_ring.low_water = 0;
    g_output.rate = 44100;
    g_output.device_buffer = 0;
}

}  // namespace

bool audio_open(bool keep_counters) {
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0) return false;
    // Works on a local copy with a forced terminator, in case the stored name fills its whole
    // field.
    char name[sizeof frontend.audio_device_name];
    std::memcpy(name, frontend.audio_device_name, sizeof name);
    name[sizeof name - 1] = 0;
    close_device();
    if (name[0]) {
        if (audio_open_device(name, keep_counters)) return true;
        std::fprintf(stderr, "[SDL] Failed to open requested audio device '%s': %s. Falling back to default output.\n",
                     name, SDL_GetError());
    }
    // A null name asks SDL for the system default device.
    if (audio_open_device(nullptr, keep_counters)) return true;
    std::fprintf(stderr, "[SDL] Failed to open audio: %s\n", SDL_GetError());
    return false;
}

void audio_list_devices() {
    // Cleared before the check, so the list is empty rather than stale when the audio subsystem is
    // not running.
    g_output.device_names.clear();
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0) return;
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* n = SDL_GetAudioDeviceName(i, 0);
        if (n && *n) g_output.device_names.emplace_back(n);
    }
}

void audio_shutdown() {
    close_device();
    g_output.device_names.clear();
}

// Returns a reference to the live list, which audio_list_devices and audio_shutdown change; copy
// it to keep the names.
const std::vector<std::string>& audio_device_names() { return g_output.device_names; }
u32 audio_take_underruns() { return audio_ring_take_underruns(&g_ring); }
const AudioRing& audio_ring_state() { return g_ring; }
const AudioOutput& audio_output_state() { return g_output; }
