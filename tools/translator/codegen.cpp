#include "codegen.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <set>
#include <sstream>
#include <unordered_map>

namespace translator {

const std::vector<Hook> kOneHitKillHooks = {{13, 0x5F8E}, {13, 0x44E3}, {13, 0x49C2}};

std::vector<Seed> required_entries(const Image& image) {
    std::vector<Seed> out;
    for (const Hook& h : kOneHitKillHooks)
        if (h.bank < image.banks()) out.push_back(Seed{h.bank, h.pc});
    return out;
}

namespace {

using sm83::Cond;
using sm83::Kind;

std::string hex4(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%04X", v & 0xFFFF);
    return b;
}
std::string hex2(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", v & 0xFF);
    return b;
}
std::string label(u16 a) {
    char b[12];
    std::snprintf(b, sizeof b, "L_%04x", a);
    return b;
}

const char* const kReg[8] = {"ctx->b", "ctx->c", "ctx->d", "ctx->e", "ctx->h", "ctx->l", nullptr, "ctx->a"};
const char* const kAluFn[8] = {"alu_add8", "alu_adc8", "alu_sub8", "alu_sbc8", "alu_and8", "alu_xor8", "alu_or8", "alu_cp8"};
const char* const kCbFn[8] = {"cb_rlc", "cb_rrc", "cb_rl", "cb_rr", "cb_sla", "cb_sra", "cb_swap", "cb_srl"};
const char* const kPair[4] = {"ctx->bc", "ctx->de", "ctx->hl", "ctx->sp"};
const char* const kExit = "if (ctx->stopped || ctx->single_step) return; ";

std::string cond_expr(Cond c) {
    switch (c) {
    case Cond::NZ: return "!ctx->f_z";
    case Cond::Z: return "ctx->f_z";
    case Cond::NC: return "!ctx->f_c";
    case Cond::C: return "ctx->f_c";
    default: return "true";
    }
}

// A read of a constant address, with the fast path decided now.
std::string const_read(unsigned a) {
    const std::string ad = hex4(a);
    if (a >= 0xC000 && a <= 0xCFFF)
        return "(ctx->dma.active ? mem_read8(ctx, " + ad + ") : ctx->wram[" + hex4(a - 0xC000) + "])";
    if (a >= 0xD000 && a <= 0xDFFF)
        return "(ctx->dma.active ? mem_read8(ctx, " + ad + ") : ctx->wram[(ctx->wram_bank << 12) | " + hex4(a - 0xD000) + "])";
    if (a >= 0xFF80 && a <= 0xFFFE)
        return "(ctx->dma.active ? mem_read8(ctx, " + ad + ") : ctx->hram[" + hex2(a - 0xFF80) + "])";
    if (a >= 0xFF40 && a <= 0xFF4B)
        return "((ctx->dma.active || !benchmark_mode) ? mem_read8(ctx, " + ad + ") : ctx->io[" + hex2(a - 0xFF00) + "])";
    if (a == 0xFF04)
        return "((ctx->dma.active || !benchmark_mode) ? mem_read8(ctx, " + ad + ") : static_cast<u8>(ctx->div_counter >> 8))";
    return "mem_read8(ctx, " + ad + ")";
}

std::string const_write(unsigned a, const std::string& v) {
    const std::string ad = hex4(a);
    std::string direct;
    if (a >= 0xC000 && a <= 0xCFFF) direct = "ctx->wram[" + hex4(a - 0xC000) + "]";
    else if (a >= 0xD000 && a <= 0xDFFF) direct = "ctx->wram[(ctx->wram_bank << 12) | " + hex4(a - 0xD000) + "]";
    else if (a >= 0xFF80 && a <= 0xFFFE) direct = "ctx->hram[" + hex2(a - 0xFF80) + "]";
    if (direct.empty()) return "mem_write8(ctx, " + ad + ", " + v + "); ";
    return "if (ctx->dma.active) mem_write8(ctx, " + ad + ", " + v + "); else " + direct + " = " + v + "; ";
}

// The code of a non-transfer instruction: everything up to the final tick of
// the register shape (final_tick), or to the pc store of the other shapes.
struct Body {
    std::string code;
    unsigned final_tick = 0;
    std::string post;  // ends the block at run time (a store that reached the bank registers)
};

Body body(const Instr& in) {
    Body b;
    const u8 op = in.bytes[0];
    const u16 next = static_cast<u16>(in.address + in.length);
    const std::string pc = "ctx->pc = " + hex4(next) + "; ";
    const u8 n = in.bytes[1];
    const unsigned nn = in.bytes[1] | in.bytes[2] << 8;
    auto reg_shape = [&](const std::string& op_code, unsigned cycles) {
        b.code = op_code + pc;
        b.final_tick = cycles;
    };
    auto rom_check = [&](const std::string& address) {
        if (in.check_rom_store) b.post = "if (" + address + " < 0x8000) return; ";
    };

    if (in.prefixed) {
        const u8 cb = in.bytes[1];
        const int group = cb >> 6, bit = (cb >> 3) & 7, r = cb & 7;
        const std::string mask = hex2(1u << bit);
        if (r != 6) {
            const std::string reg = kReg[r];
            if (group == 0) reg_shape(reg + " = " + kCbFn[bit] + "(ctx, " + reg + "); ", 8);
            else if (group == 1) reg_shape("cb_bit(ctx, " + std::to_string(bit) + ", " + reg + "); ", 8);
            else if (group == 2) reg_shape(reg + " = static_cast<u8>(" + reg + " & ~" + mask + "); ", 8);
            else reg_shape(reg + " = static_cast<u8>(" + reg + " | " + mask + "); ", 8);
            return b;
        }
        if (group == 1) {
            b.code = "cb_bit(ctx, " + std::to_string(bit) + ", timed_read8_11(ctx, ctx->hl)); " + pc;
            return b;
        }
        std::string result;
        if (group == 0) result = std::string(kCbFn[bit]) + "(ctx, v)";
        else if (group == 2) result = "static_cast<u8>(v & ~" + mask + ")";
        else result = "static_cast<u8>(v | " + mask + ")";
        b.code = "const u16 ad = ctx->hl; const u8 v = timed_read8_11(ctx, ad); mem_write8(ctx, ad, " + result +
                 "); guest_tick(ctx, 4); " + pc;
        rom_check("ad");
        return b;
    }

    if (op >= 0x40 && op < 0x80) {
        const int dst = (op >> 3) & 7, src = op & 7;
        if (op == 0x40) {
            // The test breakpoint leaves without spending the instruction's cycles.
            b.code = pc + "if (stop_on_test_breakpoint == 1) { ctx->stopped = 1; return; } ";
            b.final_tick = 4;
        } else if (src == 6) {
            b.code = std::string("guest_tick(ctx, 7); ") + kReg[dst] + " = fast_read8(ctx, ctx->hl); guest_tick(ctx, 1); " + pc;
        } else if (dst == 6) {
            b.code = std::string("guest_tick(ctx, 7); const u16 ad = ctx->hl; fast_write8(ctx, ad, ") + kReg[src] +
                     "); guest_tick(ctx, 1); " + pc;
            rom_check("ad");
        } else {
            reg_shape(dst == src ? "" : std::string(kReg[dst]) + " = " + kReg[src] + "; ", 4);
        }
        return b;
    }
    if (op >= 0x80 && op < 0xC0) {
        const int alu = (op >> 3) & 7, src = op & 7;
        if (src == 6)
            b.code = std::string("guest_tick(ctx, 7); ") + kAluFn[alu] + "(ctx, fast_read8(ctx, ctx->hl)); guest_tick(ctx, 1); " + pc;
        else
            reg_shape(std::string(kAluFn[alu]) + "(ctx, " + kReg[src] + "); ", 4);
        return b;
    }
    if (op < 0x40) {
        const int p = op >> 4, r = (op >> 3) & 7;
        switch (op & 0x0F) {
        case 0x01: reg_shape(std::string(kPair[p]) + " = " + hex4(nn) + "; ", 12); return b;
        case 0x03: b.code = std::string("op_inc16(ctx, &") + kPair[p] + "); " + pc; return b;
        case 0x09: reg_shape(std::string("alu_add_hl(ctx, ") + kPair[p] + "); ", 8); return b;
        case 0x0B: b.code = std::string("op_dec16(ctx, &") + kPair[p] + "); " + pc; return b;
        default: break;
        }
        switch (op & 0x07) {
        case 0x04:
        case 0x05: {
            const char* fn = (op & 7) == 4 ? "alu_inc8" : "alu_dec8";
            if (r == 6) {
                b.code = std::string("const u16 ad = ctx->hl; const u8 v = timed_read8_7(ctx, ad); mem_write8(ctx, ad, ") +
                         fn + "(ctx, v)); guest_tick(ctx, 4); " + pc;
                rom_check("ad");
            } else {
                reg_shape(std::string(kReg[r]) + " = " + fn + "(ctx, " + kReg[r] + "); ", 4);
            }
            return b;
        }
        case 0x06:
            if (r == 6) {
                b.code = "guest_tick(ctx, 11); const u16 ad = ctx->hl; fast_write8(ctx, ad, " + hex2(n) + "); guest_tick(ctx, 1); " + pc;
                rom_check("ad");
            } else {
                reg_shape(std::string(kReg[r]) + " = " + hex2(n) + "; ", 8);
            }
            return b;
        default: break;
        }
        switch (op) {
        case 0x00: reg_shape("", 4); return b;
        case 0x02:
        case 0x12:
            b.code = std::string("guest_tick(ctx, 7); const u16 ad = ") + (op == 0x02 ? "ctx->bc" : "ctx->de") +
                     "; fast_write8(ctx, ad, ctx->a); guest_tick(ctx, 1); " + pc;
            rom_check("ad");
            return b;
        case 0x0A:
        case 0x1A:
            b.code = std::string("guest_tick(ctx, 7); ctx->a = fast_read8(ctx, ") + (op == 0x0A ? "ctx->bc" : "ctx->de") +
                     "); guest_tick(ctx, 1); " + pc;
            return b;
        case 0x22:
        case 0x32:
            b.code = std::string(in.check_rom_store ? "[[maybe_unused]] const u16 ad = ctx->hl; " : "") + "op_ld_hl_step_a(ctx, ctx->a, " +
                     (op == 0x22 ? "1" : "-1") + "); " + pc;
            rom_check("ad");
            return b;
        case 0x2A:
        case 0x3A:
            b.code = std::string("ctx->a = op_ld_a_hl_step(ctx, ") + (op == 0x2A ? "1" : "-1") + "); " + pc;
            return b;
        case 0x07: reg_shape("op_rlca(ctx); ", 4); return b;
        case 0x0F: reg_shape("op_rrca(ctx); ", 4); return b;
        case 0x17: reg_shape("op_rla(ctx); ", 4); return b;
        case 0x1F: reg_shape("op_rra(ctx); ", 4); return b;
        case 0x27: reg_shape("op_daa(ctx); ", 4); return b;
        case 0x2F: reg_shape("ctx->a = static_cast<u8>(~ctx->a); ctx->f_n = 1; ctx->f_h = 1; ", 4); return b;
        case 0x37: reg_shape("ctx->f_n = 0; ctx->f_h = 0; ctx->f_c = 1; ", 4); return b;
        case 0x3F: reg_shape("ctx->f_n = 0; ctx->f_h = 0; ctx->f_c = ctx->f_c ? 0 : 1; ", 4); return b;
        case 0x08:
            b.code = "mem_write16(ctx, " + hex4(nn) + ", ctx->sp); " + pc;
            b.final_tick = 20;
            return b;
        default: break;
        }
    }
    switch (op) {
    case 0xC1: case 0xD1: case 0xE1:
        b.code = std::string(kPair[(op >> 4) - 0xC]) + " = op_pop16(ctx); " + pc;
        return b;
    case 0xF1:
        b.code = "const u16 v = op_pop16(ctx); ctx->af = static_cast<u16>(v & 0xFFF0); ctx->f_z = (v >> 7) & 1; "
                 "ctx->f_n = (v >> 6) & 1; ctx->f_h = (v >> 5) & 1; ctx->f_c = (v >> 4) & 1; " + pc;
        return b;
    case 0xC5: case 0xD5: case 0xE5:
        b.code = std::string("op_push16(ctx, ") + kPair[(op >> 4) - 0xC] + "); " + pc;
        return b;
    case 0xF5:
        b.code = "compose_flags_register(ctx); op_push16(ctx, static_cast<u16>(ctx->af & 0xFFF0)); " + pc;
        return b;
    case 0xC6: case 0xCE: case 0xD6: case 0xDE: case 0xE6: case 0xEE: case 0xF6: case 0xFE:
        reg_shape(std::string(kAluFn[(op >> 3) & 7]) + "(ctx, " + hex2(n) + "); ", 8);
        return b;
    case 0xE0:
        b.code = "guest_tick(ctx, 11); " + const_write(0xFF00 | n, "ctx->a") + "guest_tick(ctx, 1); " + pc;
        return b;
    case 0xF0:
        b.code = "guest_tick(ctx, 11); ctx->a = " + const_read(0xFF00 | n) + "; guest_tick(ctx, 1); " + pc;
        return b;
    case 0xE2:
        b.code = "guest_tick(ctx, 7); fast_write8(ctx, static_cast<u16>(0xFF00 | ctx->c), ctx->a); guest_tick(ctx, 1); " + pc;
        return b;
    case 0xF2:
        b.code = "guest_tick(ctx, 7); ctx->a = fast_read8(ctx, static_cast<u16>(0xFF00 | ctx->c)); guest_tick(ctx, 1); " + pc;
        return b;
    case 0xEA:
        b.code = "guest_tick(ctx, 15); " + const_write(nn, "ctx->a") + "guest_tick(ctx, 1); " + pc;
        return b;
    case 0xFA:
        b.code = "guest_tick(ctx, 15); ctx->a = " + const_read(nn) + "; guest_tick(ctx, 1); " + pc;
        return b;
    case 0xE8:
        b.code = "op_add_sp_e8(ctx, " + hex4(static_cast<u16>(in.address + 1)) + "); " + pc;
        return b;
    case 0xF8:
        b.code = "op_ld_hl_sp_e8(ctx, " + hex4(static_cast<u16>(in.address + 1)) + "); " + pc;
        return b;
    case 0xF9: reg_shape("ctx->sp = ctx->hl; ", 8); return b;
    case 0xF3: reg_shape("ctx->ime = 0; ctx->ime_pending = 0; ", 4); return b;
    case 0xFB: reg_shape("ctx->ime_pending = 1; ", 4); return b;
    default: break;
    }
    std::fprintf(stderr, "translator: no form for opcode %02X\n", op);
    std::abort();
}

struct RegionRef {
    int unit;
    size_t region;
};

class Generator {
public:
    Generator(const Image& image, const Trace& trace, const CodegenOptions& options)
        : image_(image), trace_(trace), options_(options) {}

    Translation run() {
        form_regions();
        Translation t;
        std::vector<std::string> templates(regions_.size());
        for (size_t i = 0; i < regions_.size(); ++i) templates[i] = render(i);
        fold(templates, t);
        build_dispatch(t);
        return t;
    }

private:
    struct Region {
        int unit;
        std::vector<u16> addresses;  // sorted
        std::string name;
    };

    const Image& image_;
    const Trace& trace_;
    const CodegenOptions& options_;
    std::vector<Region> regions_;
    std::vector<std::unordered_map<u16, size_t>> region_of_;  // per unit
    std::vector<size_t> canonical_;

    std::string fn_token(size_t region) const { return "@F" + std::to_string(region) + "@"; }

    void form_regions() {
        region_of_.resize(trace_.units.size());
        for (size_t u = 0; u < trace_.units.size(); ++u) {
            const Unit& unit = trace_.units[u];
            if (unit.code.empty()) continue;
            // Union-find over fall-through and jump edges inside the unit.
            std::vector<u16> addrs;
            for (const auto& [a, in] : unit.code) addrs.push_back(a);
            std::unordered_map<u16, size_t> index;
            for (size_t i = 0; i < addrs.size(); ++i) index[addrs[i]] = i;
            std::vector<size_t> parent(addrs.size());
            std::iota(parent.begin(), parent.end(), 0);
            auto find = [&](size_t x) {
                while (parent[x] != x) x = parent[x] = parent[parent[x]];
                return x;
            };
            auto unite = [&](u16 a, u16 b) {
                const size_t x = find(index.at(a)), y = find(index.at(b));
                if (x != y) parent[std::max(x, y)] = std::min(x, y);
            };
            for (const auto& [a, in] : unit.code) {
                const Kind k = in.info->kind;
                const bool falls = k == Kind::Normal || in.info->cond != Cond::None;
                if (falls) {
                    const Target n = next_target(trace_, static_cast<int>(u), in);
                    if (n.unit == static_cast<int>(u)) unite(a, n.address);
                }
                if (k == Kind::Jp || k == Kind::Jr) {
                    const Target t = transfer_target(trace_, image_, static_cast<int>(u), in);
                    if (t.unit == static_cast<int>(u)) unite(a, t.address);
                }
            }
            std::map<size_t, std::vector<u16>> groups;
            for (size_t i = 0; i < addrs.size(); ++i) groups[find(i)].push_back(addrs[i]);
            for (auto& [root, members] : groups) {
                for (size_t start = 0; start < members.size(); start += options_.max_region) {
                    Region r;
                    r.unit = static_cast<int>(u);
                    const size_t end = std::min(members.size(), start + options_.max_region);
                    r.addresses.assign(members.begin() + start, members.begin() + end);
                    char name[32];
                    if (unit.hram) std::snprintf(name, sizeof name, "hram_dma_routine_copy");
                    else std::snprintf(name, sizeof name, "tr_b%03d_%04x", unit.bank, r.addresses.front());
                    r.name = name;
                    for (u16 a : r.addresses) region_of_[u][a] = regions_.size();
                    regions_.push_back(std::move(r));
                }
            }
        }
    }

    // How a path continues at a bound target: in place or by a tail call.
    std::string go(size_t self, const Target& t, u16 following, bool may_fall) const {
        const size_t r = region_of_[t.unit].at(t.address);
        if (r == self) {
            if (may_fall && t.address == following) return "";
            return "goto " + label(t.address) + "; ";
        }
        return "return " + fn_token(r) + "(ctx); ";
    }

    std::string instruction(size_t self, const Instr& in, u16 following) const {
        const int unit = regions_[self].unit;
        const Kind kind = in.info->kind;
        const u16 next = static_cast<u16>(in.address + in.length);
        if (kind == Kind::Normal) {
            const Body b = body(in);
            const Target n = next_target(trace_, unit, in);
            if (n.unit < 0) return b.code + (b.final_tick ? "return guest_tick(ctx, " + std::to_string(b.final_tick) + "); " : "return; ");
            std::string s = b.code;
            if (b.final_tick) s += "guest_tick(ctx, " + std::to_string(b.final_tick) + "); ";
            return s + b.post + kExit + go(self, n, following, true);
        }
        auto not_taken = [&](unsigned cycles) {
            const Target n = next_target(trace_, unit, in);
            const std::string jump = "op_jump(ctx, " + hex4(next) + ", " + std::to_string(cycles) + ")";
            if (n.unit < 0) return "return " + jump + "; ";
            return jump + "; " + kExit + go(self, n, following, true);
        };
        const Cond cond = in.info->cond;
        const u16 target = transfer_address(in);
        switch (kind) {
        case Kind::Jp:
        case Kind::Jr:
        case Kind::Call:
        case Kind::Rst: {
            std::string op;
            if (kind == Kind::Call) op = "op_call(ctx, " + hex4(target) + ", " + hex4(next) + ")";
            else if (kind == Kind::Rst) op = "op_rst(ctx, " + hex2(target) + ", " + hex4(next) + ")";
            else if (cond == Cond::None && target == in.address)
                op = "op_jump_self(ctx, " + hex4(target) + ", " + std::to_string(in.info->cycles_taken) + ")";
            else op = "op_jump(ctx, " + hex4(target) + ", " + std::to_string(in.info->cycles_taken) + ")";
            const Target t = transfer_target(trace_, image_, unit, in);
            const bool conditional = cond != Cond::None;
            const std::string taken =
                t.unit < 0 ? "return " + op + "; " : op + "; " + kExit + go(self, t, following, !conditional);
            if (!conditional) return taken;
            return "if (" + cond_expr(cond) + ") { " + taken + "} " + not_taken(in.info->cycles);
        }
        case Kind::Ret:
            if (cond == Cond::None) return "return op_ret(ctx); ";
            return "if (" + cond_expr(cond) + ") return op_ret_taken(ctx); " + not_taken(8);
        case Kind::Reti: return "return op_reti(ctx); ";
        case Kind::JpHl: return "return op_jump(ctx, ctx->hl, 4); ";
        case Kind::Halt: return "return guest_halt(ctx, " + hex4(next) + ", 4); ";
        case Kind::Stop: return "ctx->pc = " + hex4(next) + "; guest_stop(ctx); return guest_tick(ctx, 4); ";
        default: break;
        }
        std::abort();
    }

    bool hooked(int unit, u16 a) const {
        if (trace_.units[unit].hram) return false;
        for (const Hook& h : options_.hooks)
            if (h.bank == trace_.units[unit].bank && h.pc == a) return true;
        return false;
    }

    std::string render(size_t self) const {
        const Region& r = regions_[self];
        const Unit& unit = trace_.units[r.unit];
        std::ostringstream s;
        if (r.addresses.size() == 1 && !hooked(r.unit, r.addresses[0])) {
            // A lone RET, RETI or JP (HL) does not depend on its address: one
            // function then serves every such entry of every bank.
            const Instr& in = unit.code.at(r.addresses[0]);
            const Kind k = in.info->kind;
            if ((k == Kind::Ret && in.info->cond == Cond::None) || k == Kind::Reti || k == Kind::JpHl) {
                s << "void " << fn_token(self) << "(GuestContext* ctx) { // lone " << in.info->mnemonic << "\n    "
                  << instruction(self, in, 0) << "\n}\n";
                return s.str();
            }
            // A lone restart (fill bytes, as a rule) takes its return
            // address from pc, which holds its own address on entry: one
            // function serves every such restart to the same vector.
            if (k == Kind::Rst && !unit.hram) {
                const u16 vector = transfer_address(in);
                const Target t = transfer_target(trace_, image_, r.unit, in);
                s << "void " << fn_token(self) << "(GuestContext* ctx) { // lone " << in.info->mnemonic << "\n    "
                  << "op_rst(ctx, " << hex2(vector) << ", static_cast<u16>(ctx->pc + 1)); ";
                if (t.unit < 0) s << "return;";
                else s << kExit << "return " << fn_token(region_of_[t.unit].at(t.address)) << "(ctx);";
                s << "\n}\n";
                return s.str();
            }
        }
        s << "void " << fn_token(self) << "(GuestContext* ctx) {\n    switch (ctx->pc) {\n";
        for (size_t i = 0; i < r.addresses.size(); ++i) {
            s << "    " << (i == 0 ? "default: " : "") << "case " << hex4(r.addresses[i]) << ": goto "
              << label(r.addresses[i]) << ";\n";
        }
        s << "    }\n";
        for (size_t i = 0; i < r.addresses.size(); ++i) {
            const Instr& in = unit.code.at(r.addresses[i]);
            const u16 following = i + 1 < r.addresses.size() ? r.addresses[i + 1] : 0;
            s << label(in.address) << ": // " << hex4(in.address).substr(2) << ": "
              << sm83::disassemble(in.bytes, in.address) << "\n    { ";
            if (hooked(r.unit, in.address)) s << "if (one_hit_kill_enabled()) ctx->e = 0xFF; ";
            s << instruction(self, in, following) << "}\n";
        }
        s << "}\n";
        return s.str();
    }

    std::string resolve(const std::string& text, const std::vector<size_t>& canon) const {
        std::string out;
        out.reserve(text.size());
        size_t i = 0;
        while (i < text.size()) {
            if (text[i] == '@' && i + 1 < text.size() && text[i + 1] == 'F') {
                const size_t end = text.find('@', i + 2);
                const size_t id = std::stoul(text.substr(i + 2, end - i - 2));
                out += regions_[canon[id]].name;
                i = end + 1;
            } else {
                out += text[i++];
            }
        }
        return out;
    }

    void fold(const std::vector<std::string>& templates, Translation& t) {
        const size_t n = regions_.size();
        std::vector<size_t> canon(n);
        std::iota(canon.begin(), canon.end(), 0);
        // Folding callees can make their callers identical: repeat until stable.
        for (int round = 0; round < 8; ++round) {
            std::unordered_map<std::string, size_t> first;
            std::vector<size_t> next(n);
            for (size_t i = 0; i < n; ++i) {
                std::string key = resolve(templates[i], canon);
                // The own name is the only difference between otherwise equal functions.
                const std::string own = regions_[canon[i]].name;
                if (key.compare(5, own.size(), own) == 0) key.replace(5, own.size(), "@SELF@");
                auto [it, fresh] = first.emplace(std::move(key), i);
                next[i] = fresh ? i : canon[it->second];
            }
            if (next == canon) break;
            canon = next;
        }
        canonical_ = canon;
        t.regions_before_folding = n;
        for (size_t i = 0; i < n; ++i) {
            t.instructions += regions_[i].addresses.size();
            if (canon[i] != i) continue;
            GeneratedFunction f;
            f.name = regions_[i].name;
            f.home_bank = trace_.units[regions_[i].unit].hram ? 0 : trace_.units[regions_[i].unit].bank;
            f.first = regions_[i].addresses.front();
            f.text = resolve(templates[i], canon);
            t.functions.push_back(std::move(f));
        }
        std::stable_sort(t.functions.begin(), t.functions.end(), [](const GeneratedFunction& a, const GeneratedFunction& b) {
            return a.home_bank != b.home_bank ? a.home_bank < b.home_bank : a.first < b.first;
        });
    }

    void build_dispatch(Translation& t) const {
        for (size_t u = 0; u < trace_.units.size(); ++u) {
            const Unit& unit = trace_.units[u];
            for (const auto& [a, in] : unit.code) {
                if (!in.dispatchable) continue;
                if (unit.hram && a == 0xFF81) continue;
                const size_t r = canonical_[region_of_[u].at(a)];
                t.dispatch[a][unit.bank] = regions_[r].name;
            }
        }
    }
};

bool write_if_changed(const std::filesystem::path& path, const std::string& content, std::string& error) {
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (old == content) return true;
        }
    }
    const std::filesystem::path tmp = path.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << content;
        out.flush();
        if (!out) {
            error = "cannot write " + tmp.string();
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        error = "cannot replace " + path.string() + ": " + ec.message();
        return false;
    }
    return true;
}

// One group of page dispatchers (16 pages, or page FF alone). Each page is
// a table indexed by the low byte of pc whose slots hold the range of banks
// translated at that address and one entry per bank of the range (null for
// the holes): an indexed branch on pc, then one on the bank.
std::string dispatch_source(const Translation& t, const std::vector<unsigned>& pages) {
    std::ostringstream s;
    s << "// Generated page dispatchers: (pc, bank) -> translated function.\n"
         "#include \"decls.h\"\n#include \"dispatch/fallback.h\"\n#include \"translated/page_dispatch.h\"\n\n"
         "namespace {\n\nstruct Slot {\n    u16 first_bank;\n    u16 bank_count;\n    u16 variants;  // banks translated at this address\n"
         "    const EntryFunction* entries;\n};\n\n";
    for (unsigned page : pages) {
        char name[32];
        for (auto it = t.dispatch.lower_bound(static_cast<u16>(page << 8));
             it != t.dispatch.end() && (it->first >> 8) == page; ++it) {
            const auto& banks = it->second;
            const int lo = banks.begin()->first, hi = banks.rbegin()->first;
            std::snprintf(name, sizeof name, "k%04x", it->first);
            s << "const EntryFunction " << name << "[] = {";
            for (int b = lo; b <= hi; ++b) {
                auto f = banks.find(b);
                s << (f == banks.end() ? "nullptr" : f->second) << (b < hi ? ", " : "");
            }
            s << "};\n";
        }
        std::snprintf(name, sizeof name, "kPage%02X", page);
        s << "const Slot " << name << "[256] = {\n";
        for (unsigned low = 0; low < 256; ++low) {
            const u16 pc = static_cast<u16>(page << 8 | low);
            auto it = t.dispatch.find(pc);
            if (it == t.dispatch.end()) {
                s << "    {0, 0, 0, nullptr},\n";
                continue;
            }
            const auto& banks = it->second;
            const int lo = banks.begin()->first, hi = banks.rbegin()->first;
            char entry[16];
            std::snprintf(entry, sizeof entry, "k%04x", pc);
            s << "    {" << lo << ", " << (hi - lo + 1) << ", " << banks.size() << ", " << entry << "},\n";
        }
        s << "};\n\n";
    }
    s << "inline void dispatch_from(const Slot* page, GuestContext* ctx, u16 pc, u16 bank) {\n"
         "    const Slot& slot = page[pc & 0xFF];\n"
         "    if (slot.variants == 0) return record_fallback_and_interpret(ctx, bank, pc, FALLBACK_ADDRESS_NOT_COMPILED, 0);\n"
         "    const unsigned index = static_cast<unsigned>(bank - slot.first_bank);\n"
         "    if (bank >= slot.first_bank && index < slot.bank_count && slot.entries[index]) return slot.entries[index](ctx);\n"
         "    return record_fallback_and_interpret(ctx, bank, pc, FALLBACK_BANK_NOT_COMPILED, slot.variants);\n}\n\n"
         "inline bool entry_in(const Slot* page, u16 pc, u16 bank) {\n"
         "    const Slot& slot = page[pc & 0xFF];\n"
         "    const unsigned index = static_cast<unsigned>(bank - slot.first_bank);\n"
         "    return slot.variants != 0 && bank >= slot.first_bank && index < slot.bank_count && slot.entries[index];\n}\n\n"
         "}  // namespace\n\n";
    for (unsigned page : pages) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "void dispatch_page_%02X(GuestContext* ctx, u16 pc, u16 bank) { dispatch_from(kPage%02X, ctx, pc, bank); }\n",
                      page, page);
        s << line;
        std::snprintf(line, sizeof line,
                      "bool translated_entry_page_%02X(u16 pc, u16 bank) { return entry_in(kPage%02X, pc, bank); }\n",
                      page, page);
        s << line;
    }
    return s.str();
}

}  // namespace

Translation generate(const Image& image, const Trace& trace, const CodegenOptions& options) {
    return Generator(image, trace, options).run();
}

bool write_translation(const Translation& t, const Image& image, const std::string& dir, int parts,
                       std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        error = "cannot create " + dir + ": " + ec.message();
        return false;
    }
    const std::filesystem::path base(dir);
    std::ostringstream decls;
    decls << "#pragma once\n// Generated: every translated function of this image.\n"
             "#include \"translated/generated_support.h\"\n\n";
    for (const auto& f : t.functions) decls << "void " << f.name << "(GuestContext* ctx);\n";
    if (!write_if_changed(base / "decls.h", decls.str(), error)) return false;

    // Balance the parts by text size so they compile in similar time.
    size_t total = 0;
    for (const auto& f : t.functions) total += f.text.size();
    const size_t per_part = total / static_cast<size_t>(std::max(parts, 1)) + 1;
    std::vector<std::ostringstream> sources(std::max(parts, 1));
    size_t part = 0, filled = 0;
    for (const auto& f : t.functions) {
        if (filled >= per_part && part + 1 < sources.size()) {
            ++part;
            filled = 0;
        }
        sources[part] << f.text << "\n";
        filled += f.text.size();
    }
    for (size_t i = 0; i < sources.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "part_%03zu.cpp", i);
        const std::string text = "// Generated translated code; do not edit.\n#include \"decls.h\"\n\n" + sources[i].str();
        if (!write_if_changed(base / name, text, error)) return false;
    }
    for (unsigned group = 0; group <= 8; ++group) {
        std::vector<unsigned> pages;
        if (group < 8)
            for (unsigned p = group * 16; p < group * 16 + 16; ++p) pages.push_back(p);
        else
            pages.push_back(0xFF);
        char name[32];
        std::snprintf(name, sizeof name, "dispatch_%u.cpp", group);
        if (!write_if_changed(base / name, dispatch_source(t, pages), error)) return false;
    }
    std::ostringstream img;
    img << "// Generated: the image this translation was made from.\n#include \"translated/translation_image.h\"\n\n"
        << "const u64 translation_image_size = " << image.bytes.size() << "u;\n"
        << "const char translation_image_sha256[65] = \"" << sha256_hex(image.bytes) << "\";\n"
        << "#include \"translated/page_dispatch.h\"\nconst bool translation_has_entries = " << (t.dispatch.empty() ? "false" : "true") << ";\n";
    return write_if_changed(base / "image.cpp", img.str(), error);
}

}  // namespace translator
