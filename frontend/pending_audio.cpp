// Stand-ins for sound output and its statistics until they land: every
// sample is dropped.
#include "frontend/audio_output.h"
#include "frontend/audio_stats.h"
#include "frontend/machine_services.h"

void audio_push_sample(GuestContext*, i16, i16) {}
void audio_commit() {}
bool audio_open(bool) { return false; }
void audio_reset_stream(bool) {}
void audio_list_devices() {}
void audio_update_target() {}
const std::vector<std::string>& audio_device_names() {
    static const std::vector<std::string> none;
    return none;
}
void audio_stats_reset() {}
void audio_stats_set_logging(bool) {}
