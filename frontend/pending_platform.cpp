// Stand-in until sound output provides it: the device steps of platform
// shut-down. Nothing is open before then.
#include "frontend/audio_output.h"

void audio_shutdown() {}
