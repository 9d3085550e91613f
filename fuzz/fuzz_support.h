#pragma once
// Pieces shared by the fuzz targets: a scratch folder per process and
// whole-buffer file writes (the readers under test take paths).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/types.h"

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
