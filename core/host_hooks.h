#pragma once
// Steps of the context life cycle that belong to the host's own state.
struct GuestContext;

// Audio statistics arrive with the audio output; nothing to reset before.
void audio_stats_reset();
// No context that the system creates has a module host.
void module_host_deactivate(GuestContext* ctx);
