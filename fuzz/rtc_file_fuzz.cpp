// Clock-file reader: the first 8 input bytes are the wall-clock time of the
// load, the rest is the .rtc file. The restored clock is then run.
#include <cstring>

#include "core/guest_context.h"
#include "core/run_loop.h"
#include "fuzz_support.h"
#include "persistence/battery.h"
#include "persistence/save_identity.h"
#include "support/rom_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const RomBuilder rom = RomBuilder(0x8000, 0x10, 0x02).title("FUZZCLOCK");
    static const bool dir_set = set_save_directory(fuzz_scratch_dir().c_str());
    if (!dir_set) std::abort();

    u64 now = 0;
    if (size >= 8) {
        std::memcpy(&now, data, 8);
        data += 8;
        size -= 8;
    }
    fuzz_write_file(fuzz_scratch_dir() + "/Fuzz_Title.rtc", data, size);

    RuntimeOptions o{};
    o.model = 1;
    o.serial_enabled = 1;
    o.rtc_override = 1;
    o.rtc_unix_time = now;
    GuestContext* ctx = guest_context_create(&o);
    if (!ctx) std::abort();
    set_save_title(ctx, "Fuzz_Title");
    HostCallbacks host{};
    host.battery_load = battery_load_file;
    host.rtc_load = rtc_load_file;
    guest_set_host_callbacks(ctx, &host);
    guest_context_load_rom(ctx, rom.data(), rom.size());
    if (ctx->rtc.last_time > 0x3FFFFF) __builtin_trap();
    guest_begin_frame(ctx);
    guest_run(ctx, kFrameCycles);
    guest_context_destroy(ctx);  // no save slots: nothing is written
    return 0;
}
