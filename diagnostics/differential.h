#pragma once
// The differential tester: steps a translated-code context against an
// interpreter-only context and compares their whole machine states after
// every step.
#include <cstdio>

#include "core/types.h"

struct GuestContext;
struct PpuState;

struct DiffOptions {
    u64 max_steps;        // 0: no step limit when frames is set, else 10000
    u64 frames;           // 0: no frame limit
    u64 progress_interval;
    u8 compare_memory;
    u8 log_fallbacks;
    u8 fail_on_fallback;
    u64 inject_mismatch_step;  // 1-based; 0 never
    const char* input_script;
};

struct DiffReport {
    u8 matched;
    u64 steps;
    u64 frames;
    u64 failing_step;
    u16 pc;
    u16 bank;
    char message[256];
};

constexpr u32 kDiffScriptMaxEntries = 2048;

struct DiffScriptEntry {
    u32 anchor;  // 0 frame, 1 cycle
    u64 start;
    u64 duration;
    u8 directions;
    u8 buttons;
};

struct DiffScript {
    DiffScriptEntry entries[kDiffScriptMaxEntries];
    u64 count;
    u64 frame_counter;
};

// True when the run ended at a limit without a difference. options and
// report may be null.
bool run_differential(GuestContext* first, GuestContext* second, const DiffOptions* options, DiffReport* report);

// Parses the script; false with the message text on a bad script.
bool diff_parse_script(const char* text, DiffScript* script, char* message, size_t message_size);
// Computes the script's masks for ctx into word ([0] directions, [1] buttons).
void diff_apply_script(const DiffScript* script, GuestContext* ctx, u8* word);

// Whole-machine comparison in the fixed order; false with the first
// difference's text (at most 255 characters).
bool diff_compare_machines(const GuestContext* first, const GuestContext* second, bool compare_memory, char* text,
                           size_t text_size);
bool diff_compare_ppu(const PpuState* first, const PpuState* second, bool compare_memory, char* text,
                      size_t text_size);
bool diff_compare_bytes(const char* name, const u8* first, const u8* second, size_t length, char* text,
                        size_t text_size);

void diff_dump_registers(std::FILE* stream, const char* label, const GuestContext* ctx);
void diff_dump_bytes(std::FILE* stream, const char* label, GuestContext* ctx, u16 address);
