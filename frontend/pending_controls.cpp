// Stand-ins for what the controls need of sound output and is not there yet
// (declared in frontend/audio_output.h): no device is ever open.
#include "frontend/audio_output.h"

void audio_apply_pause() {}
u32 audio_device_id() { return 0; }
