// Stand-ins for input scripts, recording, frame-dump lists and the PPM
// writer until they land: scripts are accepted and ignored.
#include "diagnostics/frame_dumps.h"
#include "diagnostics/input_script.h"
#include "frontend/screenshot.h"

FrameDumpLists frame_dump_lists = {{}, {}, {}, {}, "screenshot"};

bool frame_list_contains(const FrameList& list, i32 frame) {
    for (i32 i = 0; i < list.count && i < kFrameListMax; ++i) {
        if (list.frames[i] == frame) return true;
    }
    return false;
}
void dump_frames_set(const char*) {}
void composed_frames_set(const char*) {}
void snapshot_frames_set(const char*) {}
void dump_present_frames_set(const char*) {}
void screenshot_prefix_set(const char*) {}

bool input_script_install(const char*) { return true; }
void input_record_start(const char*) {}
void input_script_apply(GuestContext*) {}
void input_record_poll(GuestContext*) {}
void input_record_shutdown() {}

bool save_screenshot_ppm(const char*, const u32*, int, int) { return false; }
