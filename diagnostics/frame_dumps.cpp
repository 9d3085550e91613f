/*
 * Turns comma-separated text into bounded lists of frame numbers held in one global record, and
 * answers whether a frame is in a list. Each list setter replaces its whole list, while null text
 * leaves it as it was; the screenshot prefix is likewise replaced whole or not at all.
 */
#include "diagnostics/frame_dumps.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

FrameDumpLists frame_dump_lists = {{}, {}, {}, {}, "screenshot"};

namespace {

// Base-10 unsigned long as a 32-bit C library reads it: leading white space
// and a sign, a minus negating, a value past 32 bits giving the maximum.
i32 read_frame_number(const char* p) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    u64 value = 0;
    bool overflow = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (!overflow) value = value * 10 + static_cast<u64>(*p - '0');
        // Once past 32 bits the value stops growing, so a long digit string cannot wrap the 64-bit
        // total.
        if (value > 0xFFFFFFFFull) overflow = true;
    }
    u32 result = static_cast<u32>(value);
    if (overflow) result = 0xFFFFFFFFu;
    else if (negative) result = 0u - result;
    // Values above 2147483647 come out negative; 4294967295 and -1 both give -1.
    return static_cast<i32>(result);
}

void fill_list(FrameList& list, const char* text) {
    if (!text) return;
    std::string copy(text);
    list.count = 0;
    size_t begin = 0;
    while (begin <= copy.size() && list.count < kFrameListMax) {
        size_t comma = copy.find(',', begin);
        if (comma == std::string::npos) comma = copy.size();
        // Empty items are skipped: "3,,7" stores 3 and 7, and an empty text leaves an empty list.
        // An item that does not start with a number is stored as 0.
        if (comma > begin) {
            if (comma < copy.size()) copy[comma] = '\0';
            list.frames[list.count++] = read_frame_number(copy.c_str() + begin);
        }
        begin = comma + 1;
    }
}

}  // namespace

bool frame_list_contains(const FrameList& list, i32 frame) {
    for (i32 i = 0; i < list.count && i < kFrameListMax; ++i) {
        if (list.frames[i] == frame) return true;
    }
    return false;
}

void dump_frames_set(const char* list) { fill_list(frame_dump_lists.dump_frames, list); }
void composed_frames_set(const char* list) { fill_list(frame_dump_lists.composed_frames, list); }
void snapshot_frames_set(const char* list) { fill_list(frame_dump_lists.snapshot_frames, list); }
void dump_present_frames_set(const char* list) { fill_list(frame_dump_lists.dump_present_frames, list); }

void screenshot_prefix_set(const char* prefix) {
    if (!prefix) return;
    // A cut prefix would name other files.
    const size_t length = std::strlen(prefix);
    // The array must also hold the terminator, so 511 characters is the longest prefix accepted.
    if (length >= sizeof frame_dump_lists.screenshot_prefix) {
        std::fprintf(stderr, "[AUTO] Screenshot prefix longer than %zu characters ignored: %s\n",
                     sizeof frame_dump_lists.screenshot_prefix - 1, prefix);
        return;
    }
    std::memcpy(frame_dump_lists.screenshot_prefix, prefix, length + 1);
}
