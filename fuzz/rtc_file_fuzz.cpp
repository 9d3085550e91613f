// Clock-file reader: the first 8 input bytes are the wall-clock time of the
// load, the rest is the .rtc file. The restored clock is then run.
#include <cstring>

#include "core/guest_context.h"
#include "core/run_loop.h"
#include "fuzz_support.h"
#include "persistence/battery.h"
#include "persistence/save_identity.h"
#include "support/rom_builder.h"

namespace {

const RomBuilder& fuzz_rom() {
    static const RomBuilder rom = RomBuilder(0x8000, 0x10, 0x02).title("FUZZCLOCK");
    return rom;
}

FuzzMachine& machine() {
    static FuzzMachine* m = [] {
        if (!set_save_directory(fuzz_scratch_dir().c_str())) std::abort();
        RuntimeOptions o{};
        o.model = 1;
        o.serial_enabled = 1;
        o.rtc_override = 1;
        GuestContext* ctx = guest_context_create(&o);
        if (!ctx) std::abort();
        set_save_title(ctx, "Fuzz_Title");
        HostCallbacks host{};
        host.battery_load = battery_load_file;
        host.rtc_load = rtc_load_file;
        guest_set_host_callbacks(ctx, &host);
        return new FuzzMachine(ctx);
    }();
    return *m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    FuzzMachine& m = machine();
    u64 now = 0;
    if (size >= 8) {
        std::memcpy(&now, data, 8);
        data += 8;
        size -= 8;
    }
    fuzz_write_file(fuzz_scratch_dir() + "/Fuzz_Title.rtc", data, size);

    GuestContext* ctx = m.restore();
    ctx->config.rtc_unix_time = now;
    // Attaching the image reads the clock file (and the absent battery file).
    guest_context_load_rom(ctx, fuzz_rom().data(), fuzz_rom().size());
    if (ctx->rtc.last_time > 0x3FFFFF) __builtin_trap();
    // The file sets only the clock, which every tick reads: ten lines of
    // guest time show an unclamped value as well as a frame would.
    guest_begin_frame(ctx);
    guest_run(ctx, 10 * 456);
    return 0;  // no save slots: nothing is written
}
