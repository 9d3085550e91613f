// Recordings. The input is a schedule of event polls, three bytes each (the
// cycles since the previous poll, then the host direction and button
// nibbles). The recorder writes it; the file is read back the way a replay
// passes it to --input and installed. It must install whenever it holds a
// token, and press at every poll but the last exactly what the host held.
#include <cstdio>
#include <string>
#include <vector>

#include "diagnostics/input_script.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    struct Poll {
        u64 t;
        u8 directions, buttons;
    };
    std::vector<Poll> polls;
    u64 t = 0;
    // Fewer polls than twice the recorder's token limit: the limit itself,
    // where the recording stops early, is a test of its own.
    for (size_t i = 0; i + 3 <= size && polls.size() < 4000; i += 3) {
        t += u64{data[i]} * 997 + 1;
        polls.push_back({t, static_cast<u8>(0xF0 | (data[i + 1] & 0x0F)), static_cast<u8>(0xF0 | (data[i + 2] & 0x0F))});
    }
    const std::string path = fuzz_scratch_dir() + "/input.rec";
    input_record_start(path.c_str());
    for (const Poll& p : polls) input_record_observe(p.t, p.directions, p.buttons);
    input_record_shutdown();

    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) __builtin_trap();
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
    if (text.empty() || text.back() != '\n') __builtin_trap();
    if (text == "\n") return 0;

    if (!input_script_install(text.c_str())) __builtin_trap();
    for (size_t i = 0; i + 1 < polls.size(); ++i) {
        u8 d = 0, b = 0;
        input_script_masks(polls[i].t, 0, &d, &b);
        if (d != polls[i].directions || b != polls[i].buttons) __builtin_trap();
    }
    return 0;
}
