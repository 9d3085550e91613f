/*
 * Declares bounded frame lists, one global record of them with a screenshot prefix, and the
 * functions that fill and query them.
 */
#pragma once
// Frame numbers at which the presenter dumps pictures or snapshots.
#include "core/types.h"

constexpr int kFrameListMax = 100;

// Only the first count entries of frames are meaningful.
struct FrameList {
    i32 count;
    i32 frames[kFrameListMax];
};

struct FrameDumpLists {
    FrameList dump_frames;
    FrameList composed_frames;
    FrameList snapshot_frames;
    FrameList dump_present_frames;
    char screenshot_prefix[512];
};

extern FrameDumpLists frame_dump_lists;

bool frame_list_contains(const FrameList& list, i32 frame);
void dump_frames_set(const char* list);
void composed_frames_set(const char* list);
void snapshot_frames_set(const char* list);
void dump_present_frames_set(const char* list);
void screenshot_prefix_set(const char* prefix);
