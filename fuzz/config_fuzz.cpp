// config.ini reader. Every text field must come out NUL-terminated, and the
// file the writer makes from a loaded record must load back to the same
// record (after one pass: a value cut to its field may end in white space,
// which the next read trims).
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/settings/settings.h"
#include "fuzz_support.h"

namespace {

bool terminated(const char* text, size_t capacity) { return std::memchr(text, '\0', capacity) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const std::string path = fuzz_scratch_dir() + "/config.ini";
    fuzz_write_file(path, data, size);
    if (!config_load(path.c_str())) std::abort();
    if (!terminated(settings.hd_pack_path, sizeof settings.hd_pack_path) ||
        !terminated(settings.music_pack_path, sizeof settings.music_pack_path) ||
        !terminated(settings.device_name, sizeof settings.device_name) ||
        !terminated(settings.last_rom_path, sizeof settings.last_rom_path)) {
        __builtin_trap();
    }
    // Normalise once, then the round trip must be exact.
    if (!config_save(path.c_str()) || !config_load(path.c_str())) std::abort();
    const Settings once = settings;
    if (!config_save(path.c_str()) || !config_load(path.c_str())) std::abort();
    if (std::memcmp(&once, &settings, sizeof once) != 0) __builtin_trap();
    return 0;
}
