#pragma once
// Counts of the samples on their way from the sound unit to the device.
void audio_stats_set_logging(bool on);
