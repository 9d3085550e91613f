// Picture-unit trace records: what a frame writes, the frame window, the
// order of records around a register write, and pictures unchanged by tracing.
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/video/ppu_fixture.h"

namespace {

// Points the context's trace at a temporary file and restores the
// process-wide trace settings afterwards.
class TraceCapture {
public:
    // The initialisers save the process-wide settings before the body overwrites them. With both
    // limits left at 0, frame 1 is still recorded.
    explicit TraceCapture(GuestContext* ctx, u64 first = 0, u64 last = 0)
        : ctx_(ctx), path_(ppu_trace_path), first_(ppu_trace_first_frame), last_(ppu_trace_last_frame) {
        file_ = std::tmpfile();
        ctx_->ppu_trace_file = file_;
        ppu_trace_path = name_;
        ppu_trace_first_frame = first;
        ppu_trace_last_frame = last;
    }
    ~TraceCapture() {
        // Detached before the file is closed, so the context never holds a closed file. The
        // context must outlive this object, which is why tests declare the harness first.
        ctx_->ppu_trace_file = nullptr;
        if (file_) std::fclose(file_);
        ppu_trace_path = path_;
        ppu_trace_first_frame = first_;
        ppu_trace_last_frame = last_;
    }
    bool ok() const { return file_ != nullptr; }
    // Call only when ok() holds. Reading runs to the end of the file, so later records are
    // appended there, and another call returns the whole text again from the start.
    std::string text() {
        std::fflush(file_);
        std::rewind(file_);
        std::string s;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) s.append(buf, n);
        return s;
    }

private:
    GuestContext* ctx_;
    char* path_;
    u64 first_, last_;
    std::FILE* file_ = nullptr;
    // The global path points into this object while it lives, so the destructor has to restore the
    // old pointer.
    char name_[8] = "trace";
};

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(PpuTrace, OneFrameWritesEveryLineAndOneOamSnapshot) {
    PpuHarness h(Model::Dmg);
    h.restart_lcd();
    TraceCapture trace(h.ctx.get());
    ASSERT_TRUE(trace.ok());
    h.step(line_start(153) + 456);
    std::string t = trace.text();
    EXPECT_EQ(count(t, "[PPU-LINE]"), 144u);
    EXPECT_EQ(count(t, "[OAM-SNAPSHOT]"), 1u);
    EXPECT_EQ(count(t, "[OAM] "), 40u);
    EXPECT_NE(t.find("reason=scanline-0"), std::string::npos);
    // The first line after switching on has 452 dots: 79 before drawing, 172 drawing and 201 of
    // H-blank.
    EXPECT_NE(t.find("[PPU-LINE] frame=1 cyc=0 ly=0 mode=3 visible_mode=3 irq_mode=3 mode3_dots=172 hblank_dots=201"),
              std::string::npos);
    EXPECT_NE(t.find("reason=ly153-dot4"), std::string::npos);
}

TEST(PpuTrace, FrameWindowLimitsRecords) {
    PpuHarness h(Model::Dmg);
    // Both ends of the window are inclusive, and a record's frame number is completed_frames + 1.
    TraceCapture trace(h.ctx.get(), 5, 5);
    h.ctx->completed_frames = 3;  // frame 4: outside
    h.write(0xFF42, 1);
    EXPECT_EQ(trace.text(), "");
    h.ctx->completed_frames = 4;  // frame 5: inside
    h.write(0xFF42, 2);
    EXPECT_NE(trace.text().find("[PPU-WRITE] frame=5 "), std::string::npos);
}

TEST(PpuTrace, LycWriteChecksTheLineThenRecordsTheWrite) {
    PpuHarness h(Model::Dmg);
    TraceCapture trace(h.ctx.get());
    // 0x91 is 145, the line on which reset leaves the picture unit, so the write makes LYC match
    // the current line.
    h.write(0xFF45, 0x91);
    std::string t = trace.text();
    size_t check = t.find("[STAT-CHECK]");
    size_t write = t.find("[PPU-WRITE]");
    ASSERT_NE(check, std::string::npos);
    ASSERT_NE(write, std::string::npos);
    EXPECT_LT(check, write);
    EXPECT_NE(t.find("reason=lyc-write"), std::string::npos);
    EXPECT_NE(t.find("addr=FF45 old=00 new=91"), std::string::npos);
}

TEST(PpuTrace, TracingLeavesThePictureUnchanged) {
    PpuHarness plain(Model::Cgb), traced(Model::Cgb);
    // The path and frame window are process-wide, so only the file in its context makes one
    // harness trace and the other not.
    TraceCapture trace(traced.ctx.get());
    for (PpuHarness* h : {&plain, &traced}) {
        for (u32 i = 0; i < kVramSize; ++i) h->ctx->vram[i] = static_cast<u8>(i * 7 + (i >> 5));
        for (u32 i = 0; i < kOamSize; ++i) h->ctx->oam[i] = static_cast<u8>(i * 13);
        h->write(0xFF43, 3);
        // 0xF3 switches on objects and the window as well as the background, so the comparison
        // covers them too.
        h->restart_lcd(0xF3);
        h->step(kFrameCycles + 1234);
    }
    EXPECT_EQ(0, std::memcmp(plain.ppu, traced.ppu, sizeof(PpuState)));
    EXPECT_GT(count(trace.text(), "[PPU-LINE]"), 144u);
}

}  // namespace
