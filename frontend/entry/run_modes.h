#pragma once
// The run modes after the command line has been checked: differential,
// benchmark and normal, each ending with the process exit status.
#include "core/runtime_options.h"

struct GuestContext;
struct LaunchOptions;

// Gives the context its own copy of the held image (loading one first when
// none is held) and resets the machine.
void attach_rom_to_context(GuestContext* ctx);
// Makes ctx the frontend's context and installs the host callback table.
void install_host_callbacks(GuestContext* ctx);

// Save title for this program's contexts: the built-in one, or the image
// header's for programs that run any image.
const char* run_save_title();

int run_differential_mode(const LaunchOptions& o, const RuntimeOptions& options);
int run_machine(const LaunchOptions& o, const RuntimeOptions& options);

constexpr u32 kSliceCycles = 70224;
constexpr u32 kNoBudget = 0xFFFFFFFF;
