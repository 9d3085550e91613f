/*
 * Scans a folder for .ogg and .wav files, ties them to game music IDs by the number in their
 * names, and installs the decoded track in the playback state that the mixer reads. A rescan fills
 * music_player.tracks; a play request searches that table, decodes the file and swaps the buffer
 * in, or falls to the missing-track rule when there is nothing usable. Buffer swaps happen under
 * DeviceLock, which does nothing until an audio device has been set. music_player.current_track_id
 * holds the ID now in effect, so asking for it again returns early.
 */
#include "presentation/packs/music_library.h"

#include <SDL.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "frontend/frontend_state.h"
#include "persistence/file_access.h"
#include "presentation/packs/music_decode.h"
#include "presentation/packs/music_ini.h"
#include "presentation/packs/music_mix.h"
#include "presentation/packs/music_pack.h"

namespace fs = std::filesystem;

// ID 0 is a valid music ID, so "no track" has to be -1 and not the zero that value initialization
// gives.
MusicPackPlayer music_player = [] {
    MusicPackPlayer p{};
    p.current_track_id = -1;
    return p;
}();

namespace {

// Rows are the game's music IDs.
constexpr const char* kTitles[28] = {
    "Silence",  "Track 1",  "Track 2",  "Track 3",      "Track 4",  "Track 5",  "Track 6",
    "Track 7",  "Track 8",  "Track 9",  "Title Screen", "Track 11", "Track 12", "Track 13",
    "Track 14", "Track 15", "Track 16", "Track 17",     "Track 18", "Track 19", "Track 20",
    "Track 21", "Track 22", "Track 23", "Track 24",     "Track 25", "Track 26", "Track 27",
};

// A switch between IDs of one group keeps the current track when the new ID
// has no file.
int music_group(int id) {
    if (id >= 2 && id <= 7) return 1;
    if (id >= 11 && id <= 17) return 2;
    if (id >= 20 && id <= 27) return 3;
    return 0;
}

// Holds the audio device for one scope. The device ID is copied at construction, so the unlock
// reaches the device that was locked; with ID 0 neither call is made.
class DeviceLock {
public:
    DeviceLock() : device_(music_player.audio_device) {
        if (device_) SDL_LockAudioDevice(device_);
    }
    ~DeviceLock() {
        if (device_) SDL_UnlockAudioDevice(device_);
    }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

private:
    SDL_AudioDeviceID device_;
};

// Stops the music and records the ID in effect. After -1 the next request for a track is looked up
// afresh; after a real ID, repeated requests for it return early and stay silent.
void clear_playback(int current_id) {
    StereoFrame* old = nullptr;
    {
        DeviceLock lock;
        MusicPlayback& pb = music_playback;
        old = pb.buffer;
        pb.buffer = nullptr;
        pb.frames = 0;
        pb.position = 0;
        SDL_AtomicSet(&pb.finished, 0);
        pb.fade = 0;
        pb.has_loop = 0;
        pb.loop_start = 0;
        pb.loop_end = 0;
        music_player.current_track_id = current_id;
    }
    // The pointer was replaced under the lock, so the callback can no longer reach the old buffer;
    // freeing it here keeps the locked stretch short.
    std::free(old);
}

// Needs at least one character before the four of the extension, so a file named just ".ogg" is
// refused. Case is ignored.
bool has_music_extension(const std::string& name) {
    if (name.size() < 5) return false;
    const char* ext = name.c_str() + name.size() - 4;
    return strcasecmp(ext, ".ogg") == 0 || strcasecmp(ext, ".wav") == 0;
}

// Copies at most size - 1 bytes and always terminates; size must be at least 1, or size - 1 wraps.
void copy_cut(char* out, size_t size, const std::string& text) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Lays the INI file's loop points over those already in the track, so the audio file's own values
// must be read first.
void read_ini_loop_points(const char* folder, MusicTrack* t) {
    char by_number[64] = "";
    char by_name[64];
    if (t->track_id >= 0) std::snprintf(by_number, sizeof by_number, "[track_%d]", t->track_id);
    copy_cut(by_name, sizeof by_name, std::string("[") + t->file_name + "]");
    // Regular files only, and no larger than any real list of loop points.
    constexpr u64 kIniMaxBytes = 1u << 20;
    std::FILE* f = open_regular_read((std::string(folder) + "/music_pack.ini").c_str(), kIniMaxBytes);
    // The per-track file is tried only when music_pack.ini could not be opened, not when it merely
    // lacks a section. Its name uses the parsed number: track_05.ogg looks for track_5.ini.
    if (!f && t->track_id >= 0) {
        const std::string own = std::string(folder) + "/track_" + std::to_string(t->track_id) + ".ini";
        f = open_regular_read(own.c_str(), kIniMaxBytes);
    }
    if (!f) return;
    MusicLoop loop{t->has_loop, t->loop_start, t->loop_end};
    // A track without a number passes null, so only its file name can match a section.
    music_ini_read(f, t->track_id >= 0 ? by_number : nullptr, by_name, &loop);
    std::fclose(f);
    t->has_loop = loop.has_loop;
    t->loop_start = loop.start;
    t->loop_end = loop.end;
}

void log_loop_points(const MusicTrack& t) {
    if (!t.has_loop) return;
    char start[32], end[32];
    music_pack_format_time(t.loop_start, start, sizeof start);
    if (t.loop_end) {
        music_pack_format_time(t.loop_end, end, sizeof end);
        std::printf("[Music Pack] Track '%s' loop points: %s -> %s (samples %u -> %u)\n", t.file_name, start, end,
                    t.loop_start, t.loop_end);
    } else {
        std::printf("[Music Pack] Track '%s' loop point start: %s (sample %u)\n", t.file_name, start, t.loop_start);
    }
}

}  // namespace

// Takes the digits after the first marker: "track_05.ogg" gives 5 and "track_12b.ogg" gives 12.
// Mixed case such as "Track_5" is not recognized.
i32 music_track_id_from_name(const char* name) {
    if (!name) return -1;
    const char* marker = std::strstr(name, "track_");
    if (!marker) marker = std::strstr(name, "TRACK_");
    // The digit test also rejects a sign or a space, which strtoll would accept, so the result is
    // never negative when a number is found.
    if (!marker || !std::isdigit(static_cast<unsigned char>(marker[6]))) return -1;
    // strtoll saturates on overlong digits, and the minimum then brings the value into the i32
    // range.
    const long long n = std::strtoll(marker + 6, nullptr, 10);
    return static_cast<i32>(std::min<long long>(n, INT_MAX));
}

void music_pack_init(const char* folder) {
    // A null or empty folder keeps the path already configured.
    if (folder && *folder) copy_cut(frontend.music_pack_path, sizeof frontend.music_pack_path, folder);
    std::error_code ec;
    // Creates only the last folder of the path. An error is ignored, and the scan then simply
    // finds no tracks.
    if (frontend.music_pack_path[0]) fs::create_directory(frontend.music_pack_path, ec);
    music_pack_rescan();
}

void music_pack_rescan() {
    // The playback holds copies of the loop values and no pointers into the table, but the music
    // is stopped anyway so that the next request uses the new table.
    clear_playback(-1);
    music_player.track_count = 0;
    const std::string folder = frontend.music_pack_path;
    std::vector<std::string> names;
    std::error_code ec;
    if (!folder.empty()) {
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code type_ec;
            if (!it->is_directory(type_ec)) names.push_back(it->path().filename().string());
        }
    }
    // Directory order is unspecified. Sorting fixes which files fit the table and which of two
    // files with the same number wins; the order is by bytes, so track_10.ogg comes before
    // track_2.ogg.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (music_player.track_count >= kMusicMaxTracks) break;
        if (!has_music_extension(name)) continue;
        const std::string path = folder + "/" + name;
        // Tested before a slot is taken, so skipped files leave no gaps; it also leaves room for
        // the terminator copied below.
        if (path.size() >= sizeof MusicTrack::path) continue;  // a cut path would name another file
        MusicTrack& t = music_player.tracks[music_player.track_count++];
        t = MusicTrack{};
        copy_cut(t.file_name, sizeof t.file_name, name);
        std::memcpy(t.path, path.c_str(), path.size() + 1);
        t.track_id = music_track_id_from_name(name.c_str());
        MusicLoop loop{};
        music_read_file_loop_points(t.path, &loop);
        t.has_loop = loop.has_loop;
        t.loop_start = loop.start;
        t.loop_end = loop.end;
        read_ini_loop_points(folder.c_str(), &t);
        log_loop_points(t);
    }
    music_player.found_count = music_player.track_count;
    std::printf("[Music Pack] %d track(s) found in '%s'\n", music_player.track_count, folder.c_str());
}

void music_pack_play_track(int music_id) {
    // Resetting to -1 lets the same ID start again once the pack is switched back on.
    if (!frontend.enable_music_pack.load(std::memory_order_relaxed)) {
        if (music_player.current_track_id != -1) clear_playback(-1);
        return;
    }
    if (music_id == music_player.current_track_id) return;
    if (music_id <= 0) {
        clear_playback(music_id);
        return;
    }
    MusicTrack* track = nullptr;
    // The first match in sorted name order is used; later files with the same number are never
    // reached.
    for (int i = 0; i < music_player.track_count; ++i) {
        if (music_player.tracks[i].track_id == music_id) {
            track = &music_player.tracks[i];
            break;
        }
    }
    // A file that failed once is not decoded again on later requests, which would otherwise repeat
    // the whole decode.
    if (!track || track->decode_failed) {
        music_pack_handle_missing_track(music_id);
        return;
    }
    u32 frames = 0;
    // Decoding runs before the lock is taken, so the old track goes on playing meanwhile and the
    // callback is not held up.
    StereoFrame* buffer = music_decode_file(track->path, &frames);
    if (!buffer || frames == 0) {
        std::free(buffer);
        std::printf("[Music Pack] Failed to decode '%s'\n", track->path);
        track->decode_failed = 1;
        music_pack_handle_missing_track(music_id);
        return;
    }
    StereoFrame* old = nullptr;
    {
        DeviceLock lock;
        MusicPlayback& pb = music_playback;
        old = pb.buffer;
        pb.buffer = buffer;
        pb.frames = frames;
        pb.position = 0;
        SDL_AtomicSet(&pb.finished, 0);
        pb.fade = kMusicFadeFrames;
        pb.has_loop = track->has_loop;
        pb.loop_start = track->loop_start;
        // An end of 0 or one past the track becomes the track's length: with 441,000 frames, an
        // end of 500,000 turns into 441,000. The start is not checked here; the mixer replaces one
        // at or past the end with 0.
        pb.loop_end = (track->loop_end >= 1 && track->loop_end <= frames) ? track->loop_end : frames;
        music_player.current_track_id = music_id;
    }
    std::free(old);
    const double seconds = frames / static_cast<double>(kMusicRate);
    if (music_playback.has_loop) {
        char start[32], end[32];
        music_pack_format_time(music_playback.loop_start, start, sizeof start);
        music_pack_format_time(music_playback.loop_end, end, sizeof end);
        std::printf("[Music Pack] Track %d -> %s (%.1fs, loop: %s -> %s)\n", music_id, track->file_name, seconds, start,
                    end);
    } else {
        std::printf("[Music Pack] Track %d -> %s (%.1fs)\n", music_id, track->file_name, seconds);
    }
}

// With track 3 playing, a missing ID 5 is in the same group, so 3 plays on and stays the current
// ID. A missing ID 8 belongs to no group, so the music stops and 8 becomes current.
void music_pack_handle_missing_track(int music_id) {
    const int group = music_group(music_id);
    const MusicPlayback& pb = music_playback;
    // Keeping the track makes sense only while it can still be heard, hence the same conditions as
    // music_mix_active.
    if (group != 0 && group == music_group(music_player.current_track_id) &&
        frontend.enable_music_pack.load(std::memory_order_relaxed) && pb.buffer && pb.frames != 0 &&
        (frontend.music_loop.load(std::memory_order_relaxed) ||
         SDL_AtomicGet(const_cast<SDL_atomic_t*>(&pb.finished)) == 0)) {
        return;
    }
    // Nothing is left to stop when this ID is already in effect.
    if (music_id == music_player.current_track_id) return;
    clear_playback(music_id);
}

void music_pack_shutdown() {
    clear_playback(-1);
    music_player.track_count = 0;
    music_player.found_count = 0;
}

// Set the device before its callback can mix: until then the playback changes are made without a
// lock.
void music_pack_set_audio_device(u32 device) { music_player.audio_device = device; }

namespace {
// The single range check behind the per-track getters; null selects their fallback value.
const MusicTrack* track_at(int i) {
    return (i >= 0 && i < music_player.track_count) ? &music_player.tracks[i] : nullptr;
}
}  // namespace

int music_pack_found_count() { return music_player.found_count; }
int music_pack_track_count() { return music_player.track_count; }
const char* music_pack_track_file_name(int i) { return track_at(i) ? track_at(i)->file_name : ""; }
int music_pack_track_id(int i) { return track_at(i) ? track_at(i)->track_id : -1; }
u8 music_pack_track_has_loop(int i) { return track_at(i) ? track_at(i)->has_loop : 0; }
u32 music_pack_track_loop_start(int i) { return track_at(i) ? track_at(i)->loop_start : 0; }
u32 music_pack_track_loop_end(int i) { return track_at(i) ? track_at(i)->loop_end : 0; }
int music_pack_current_track_id() { return music_player.current_track_id; }
u8 music_pack_current_has_loop() { return music_playback.has_loop; }
u32 music_pack_current_loop_start() { return music_playback.loop_start; }
u32 music_pack_current_loop_end() { return music_playback.loop_end; }
// Uses the mixer's own test, in which volume has no part: a track at volume 0 still counts as
// playing.
bool music_pack_is_playing() { return music_mix_active(&music_playback, music_mix_settings_now()); }

const char* music_track_title(u32 music_id) {
    // A negative ID converted to u32 becomes very large and so also falls outside the table.
    return music_id < sizeof kTitles / sizeof kTitles[0] ? kTitles[music_id] : "Unknown";
}
