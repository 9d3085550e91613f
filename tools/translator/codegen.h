#pragma once
// Generated C++ for a traced image: region functions with their resumable
// switch, identical functions folded, and the page dispatchers.
#include <map>
#include <string>
#include <vector>

#include "tracer.h"

namespace translator {

struct Hook {
    int bank;
    u16 pc;
};

// The one-hit-kill hooks, keyed to (bank 13, pc).
extern const std::vector<Hook> kOneHitKillHooks;

// Entries every translation of the image has whatever the trace finds: the
// hook addresses of the banks the image has, which the guest may reach
// through a computed jump.
std::vector<Seed> required_entries(const Image& image);

struct GeneratedFunction {
    std::string name;
    int home_bank = 0;
    u16 first = 0;
    std::string text;  // the whole definition
};

struct Translation {
    std::vector<GeneratedFunction> functions;  // folded, in home-bank order
    // pc -> bank -> function name
    std::map<u16, std::map<int, std::string>> dispatch;
    size_t instructions = 0;
    size_t regions_before_folding = 0;
};

struct CodegenOptions {
    std::vector<Hook> hooks = kOneHitKillHooks;
    size_t max_region = 256;  // instructions per region function
};

Translation generate(const Image& image, const Trace& trace, const CodegenOptions& options = {});

// Writes decls.h, part_000.cpp ... part_<parts-1>.cpp, dispatch_0.cpp ...
// dispatch_8.cpp (16 pages each, page FF last) and image.cpp into dir, each only when its content changed. False with a
// message on an I/O error.
bool write_translation(const Translation& t, const Image& image, const std::string& dir, int parts,
                       std::string& error);

// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(const std::vector<u8>& bytes);

}  // namespace translator
