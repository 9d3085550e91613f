#pragma once
// Pieces shared by the fuzz targets: a scratch folder per process,
// whole-buffer file writes (the readers under test take paths), and one
// machine per target brought back to the same start for every input.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/apu.h"
#include "core/guest_context.h"
#include "core/types.h"
#include "video/ppu.h"

inline const std::string& fuzz_scratch_dir() {
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/vesper-fuzz-XXXXXX";
        if (!mkdtemp(templ.data())) std::abort();
        return templ;
    }();
    return dir;
}

inline void fuzz_write_file(const std::string& path, const u8* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

// A context made once and returned before each input to the state it had
// when kept: the record, every memory, the picture and sound units. Creating
// a context per input costs far more than the reader under test, and a
// restore to kept bytes (not a guest reset, which leaves memories as they
// were) lets every input run from the same machine, so a failure found in a
// long run repeats when its input is run alone.
class FuzzMachine {
public:
    explicit FuzzMachine(GuestContext* ctx) : ctx_(ctx) {
        if (!ctx_) std::abort();
        keep();
    }
    ~FuzzMachine() { guest_context_destroy(ctx_); }
    FuzzMachine(const FuzzMachine&) = delete;
    FuzzMachine& operator=(const FuzzMachine&) = delete;

    // Takes the machine as it is now as the start for every input.
    void keep() {
        std::memcpy(static_cast<void*>(&record_), ctx_, sizeof(GuestContext));
        eram_.assign(ctx_->eram, ctx_->eram + (ctx_->eram ? ctx_->eram_size : 0));
        wram_.assign(ctx_->wram, ctx_->wram + kWramSize);
        vram_.assign(ctx_->vram, ctx_->vram + kVramSize);
        oam_.assign(ctx_->oam, ctx_->oam + kOamSize);
        hram_.assign(ctx_->hram, ctx_->hram + kHramSize);
        io_.assign(ctx_->io, ctx_->io + kIoSize);
        if (ctx_->ppu) std::memcpy(static_cast<void*>(&ppu_), ctx_->ppu, sizeof(PpuState));
        apu_.assign(ctx_->apu ? apu_state_size() : 0, 0);
        if (ctx_->apu && !apu_save_state(ctx_->apu, apu_.data(), apu_.size())) std::abort();
    }

    // The kept machine again. Allocations a reader may have replaced (the
    // cartridge image, its RAM, a data mod) stay the live ones; cartridge
    // RAM of the kept size gets the kept bytes.
    GuestContext* restore() {
        u8* const rom = ctx_->rom;
        const u64 rom_size = ctx_->rom_size;
        u8* const eram = ctx_->eram;
        const u64 eram_size = ctx_->eram_size;
        DataModRecord* const data_mod = ctx_->data_mod;
        std::memcpy(static_cast<void*>(ctx_), &record_, sizeof(GuestContext));
        ctx_->rom = rom;
        ctx_->rom_size = rom_size;
        ctx_->eram = eram;
        ctx_->eram_size = eram_size;
        ctx_->data_mod = data_mod;
        if (eram && eram_size == eram_.size()) std::memcpy(eram, eram_.data(), eram_.size());
        std::memcpy(ctx_->wram, wram_.data(), kWramSize);
        std::memcpy(ctx_->vram, vram_.data(), kVramSize);
        std::memcpy(ctx_->oam, oam_.data(), kOamSize);
        std::memcpy(ctx_->hram, hram_.data(), kHramSize);
        std::memcpy(ctx_->io, io_.data(), kIoSize);
        if (ctx_->ppu) std::memcpy(static_cast<void*>(ctx_->ppu), &ppu_, sizeof(PpuState));
        if (ctx_->apu && !apu_load_state(ctx_->apu, apu_.data(), apu_.size())) std::abort();
        return ctx_;
    }

    GuestContext* ctx() const { return ctx_; }

private:
    GuestContext* ctx_;
    GuestContext record_{};
    PpuState ppu_{};
    std::vector<u8> eram_, wram_, vram_, oam_, hram_, io_, apu_;
};
