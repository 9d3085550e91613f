// The project's one stb_vorbis unit. Memory streams only: files are read
// through SDL by the callers.
#include "presentation/packs/ogg_vorbis.h"

#include <alloca.h>
#include <assert.h>
#include <limits.h>
#include <malloc.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "presentation/packs/music_resample.h"

namespace {

// stb_vorbis leaks what it allocated when a setup header fails half-way, and
// a crafted header can ask it for very large tables. Its allocations go
// through this heap instead: each decoder's session has a budget and frees
// whatever is left when it ends.
struct VorbisBlock {
    // Links come first in every allocation, so a block can be unlinked from its own pointer
    // without searching the list. The size is the caller's request, without this header.
    VorbisBlock* prev;
    VorbisBlock* next;
    size_t size;
};
// Rounded up so that the memory after the header keeps malloc's alignment: a 24-byte block with
// 16-byte alignment takes 32 bytes.
constexpr size_t kBlockHeader = (sizeof(VorbisBlock) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                                alignof(std::max_align_t);
// Counts requested bytes only; the block headers come on top of it.
constexpr size_t kVorbisHeapBudget = 32u << 20;

// A circular list with head as its sentinel, so linking and unlinking need no null tests. Head
// starts out pointing at itself, which is why a heap must stay at its address.
struct VorbisHeap {
    VorbisBlock head{&head, &head, 0};
    size_t used = 0;
};
// One pointer per thread, so decoders on different threads neither share a budget nor need a lock.
thread_local VorbisHeap* t_heap = nullptr;

// One decoder's allocations, from opening to closing.
class VorbisSession {
public:
    // Remembers the session it replaces, so sessions on one thread can nest as long as they end in
    // reverse order.
    VorbisSession() : outer_(t_heap) { t_heap = &heap_; }
    // Whatever stb_vorbis did not free goes here, including the decoder itself; a decoder pointer
    // must not be used after its session ends.
    ~VorbisSession() {
        for (VorbisBlock* b = heap_.head.next; b != &heap_.head;) {
            VorbisBlock* next = b->next;
            std::free(b);
            b = next;
        }
        t_heap = outer_;
    }
    VorbisSession(const VorbisSession&) = delete;
    VorbisSession& operator=(const VorbisSession&) = delete;

private:
    VorbisHeap heap_;
    VorbisHeap* outer_;
};

// Returns null without a session or beyond the budget, which stb_vorbis treats as running out of
// memory.
void* vorbis_malloc(size_t n) {
    VorbisHeap* h = t_heap;
    // used never exceeds the budget, so the subtraction cannot wrap, and the limit on n also keeps
    // the header addition below from overflowing.
    if (!h || n > kVorbisHeapBudget - h->used) return nullptr;
    auto* b = static_cast<VorbisBlock*>(std::malloc(kBlockHeader + n));
    if (!b) return nullptr;
    b->size = n;
    b->prev = &h->head;
    b->next = h->head.next;
    h->head.next->prev = b;
    h->head.next = b;
    h->used += n;
    return reinterpret_cast<char*>(b) + kBlockHeader;
}

// p must come from the session now current on this thread, since its size is taken off that heap's
// count.
void vorbis_free(void* p) {
    if (!p || !t_heap) return;
    auto* b = reinterpret_cast<VorbisBlock*>(static_cast<char*>(p) - kBlockHeader);
    b->prev->next = b->next;
    b->next->prev = b->prev;
    t_heap->used -= b->size;
    std::free(b);
}

// Allocates, copies and frees, so both blocks count against the budget for a moment: with a 20 MiB
// block alone in the heap, growing it to 24 MiB fails. On failure the old block stays valid, as
// with realloc.
void* vorbis_realloc(void* p, size_t n) {
    if (!p) return vorbis_malloc(n);
    auto* b = reinterpret_cast<VorbisBlock*>(static_cast<char*>(p) - kBlockHeader);
    void* q = vorbis_malloc(n);
    if (!q) return nullptr;
    std::memcpy(q, p, std::min(n, b->size));
    vorbis_free(p);
    return q;
}

}  // namespace

#define STB_VORBIS_NO_STDIO
#define STB_VORBIS_NO_PUSHDATA_API
// These macros must follow the standard headers, whose declarations they would otherwise rewrite,
// and must be undefined after stb_vorbis: the std::realloc and std::free calls further down need
// the real heap.
#define malloc(n) vorbis_malloc(n)
#define free(p) vorbis_free(p)
#define realloc(p, n) vorbis_realloc(p, n)

#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#pragma clang diagnostic ignored "-Wunused-parameter"
#pragma clang diagnostic ignored "-Wunused-variable"
#pragma clang diagnostic ignored "-Wunused-value"
#pragma clang diagnostic ignored "-Wsign-compare"
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-variable"
#pragma GCC diagnostic ignored "-Wunused-value"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmisleading-indentation"
#pragma GCC diagnostic ignored "-Wtype-limits"
#endif
#include <stb/stb_vorbis.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
#undef malloc
#undef free
#undef realloc

namespace {

// The fixed part of an Ogg page header; the segment table follows it directly.
constexpr size_t kPageHeader = 27;
constexpr u8 kFlagContinued = 0x01, kFlagFirst = 0x02;
constexpr size_t kIdentificationBytes = 30;
// Taken from stb_vorbis, so the check here agrees with the limit it was built with.
constexpr int kMaxChannels = STB_VORBIS_MAX_CHANNELS;

// Reads byte by byte, so p needs no alignment. The casts come before the shifts because a promoted
// byte shifted by 24 could reach int's sign bit.
u32 le32(const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

// A null or zero-sized message is allowed; open_checked passes one when only the verdict matters.
void set_message(char* message, size_t size, const char* text) {
    if (message && size) std::snprintf(message, size, "%s", text);
}

// Walks the pages from the file's start the way stb_vorbis reads them and
// hands out whole packets.
struct PacketReader {
    const u8* data;
    size_t size;
    size_t next_page = 0;  // offset of the next page header
    const u8* lacing = nullptr;
    int segments = 0;
    int segment = 0;
    const u8* body = nullptr;  // the current segment's bytes
    u8 flags = 0;

    // Each size is checked by subtraction from what remains, so no sum can wrap, and the segment
    // table is known to be inside the data before its lengths are added up. next_page moves only
    // on success.
    bool open_page() {
        if (next_page > size || size - next_page < kPageHeader) return false;
        const u8* h = data + next_page;
        if (std::memcmp(h, "OggS", 4) != 0 || h[4] != 0) return false;
        flags = h[5];
        segments = h[26];
        // stb_vorbis reads a page without segments differently from Ogg:
        // refused in the headers it parses.
        if (segments == 0) return false;
        if (size - next_page - kPageHeader < static_cast<size_t>(segments)) return false;
        lacing = h + kPageHeader;
        size_t body_bytes = 0;
        for (int i = 0; i < segments; ++i) body_bytes += lacing[i];
        const size_t start = next_page + kPageHeader + segments;
        if (size - start < body_bytes) return false;
        body = data + start;
        segment = 0;
        next_page = start + body_bytes;
        return true;
    }

    // The next packet's bytes, continuing over pages. False when the packet
    // runs past the data or a continuation page is missing its flag.
    bool packet(std::vector<u8>* out) {
        out->clear();
        for (;;) {
            // Also true at the very start, when both are 0, so the first call opens a page. A page
            // the caller opened itself has its flags checked by the caller.
            if (segment == segments) {
                if (!open_page()) return false;
                // Only a packet under way continues on a new page.
                if (out->empty() == ((flags & kFlagContinued) != 0)) return false;
            }
            const u8 len = lacing[segment++];
            out->insert(out->end(), body, body + len);
            body += len;
            // A length of 255 means the packet goes on: 600 bytes are stored as 255, 255, 90, and
            // 510 bytes as 255, 255, 0.
            if (len < 255) return true;
        }
    }
};

// Vorbis bit fields, least significant bit first.
struct BitReader {
    // Only a reference is held, so the packet must outlive the reader. The bit position never
    // passes the end, which keeps left() from wrapping.
    const std::vector<u8>& bytes;
    u64 bit;

    u64 left() const { return bytes.size() * 8 - bit; }
    // Takes at most 32 bits and leaves value alone on failure. From the byte 0x2D, read(3) gives 5
    // and the following read(5) gives 5 as well. Reading 0 bits succeeds with 0.
    bool read(int n, u32* value) {
        if (left() < static_cast<u64>(n)) return false;
        u32 v = 0;
        for (int i = 0; i < n; ++i, ++bit) v |= static_cast<u32>(bytes[bit >> 3] >> (bit & 7) & 1) << i;
        *value = v;
        return true;
    }
    bool skip(u64 n) {
        if (left() < n) return false;
        bit += n;
        return true;
    }
};

// The number of bits needed to write n: 0 gives 0, 4 gives 3 and 8 gives 4.
int bits_for(u32 n) {
    int b = 0;
    while (n) {
        ++b;
        n >>= 1;
    }
    return b;
}

// The codebooks at the start of the setup header, read as stb_vorbis reads
// them. It sizes its lookup tables as entries × dimensions in int and
// computes lookup1 values through float-to-int casts, so codebooks whose
// tables would not fit the decoder's heap, or whose lookup1 powers leave the
// int range, are refused here.
bool check_codebooks(const std::vector<u8>& setup) {
    if (setup.size() < 7 || setup[0] != 5 || std::memcmp(setup.data() + 1, "vorbis", 6) != 0) return false;
    // Starts behind the packet type and the word "vorbis".
    BitReader r{setup, 7 * 8};
    u32 count = 0;
    if (!r.read(8, &count)) return false;
    // The count is stored less one, so at least one codebook is read.
    for (u32 book = 0; book <= count; ++book) {
        u32 sync = 0, dims = 0, entries = 0, ordered = 0, sparse = 0;
        // The sparse bit exists only in codebooks that are not ordered; reading it regardless
        // would shift every later field.
        if (!r.read(24, &sync) || sync != 0x564342 || !r.read(16, &dims) || !r.read(24, &entries) ||
            !r.read(1, &ordered) || (!ordered && !r.read(1, &sparse)) || (dims == 0 && entries != 0)) {
            return false;
        }
        if (ordered) {
            u32 length = 0, at = 0;
            if (!r.read(5, &length)) return false;
            // Ordered codebooks store how many entries share each length, in a field that narrows
            // as entries are used up: with 8 entries the first count takes 4 bits, and after a
            // count of 2 the next takes 3. Runs may be empty, but the growing length ends the
            // loop.
            for (++length; at < entries; ++length) {
                u32 n = 0;
                if (!r.read(bits_for(entries - at), &n) || length >= 32 || n > entries - at) return false;
                at += n;
            }
        } else {
            // At least one bit per entry: the packet bounds the loop.
            if (r.left() < entries) return false;
            for (u32 j = 0; j < entries; ++j) {
                u32 present = 1, length = 0;
                // Lengths are stored less one, so 31 would mean a 32-bit codeword; the ordered
                // branch refuses the same length.
                if ((sparse && !r.read(1, &present)) || (present && (!r.read(5, &length) || length == 31))) {
                    return false;
                }
            }
        }
        u32 lookup = 0;
        if (!r.read(4, &lookup) || lookup > 2) return false;
        if (lookup == 0) continue;
        u32 value_bits = 0, ignored = 0;
        // Skips two 32-bit floats. The value width is also stored less one, hence the increment
        // below.
        if (!r.skip(64) || !r.read(4, &value_bits) || !r.read(1, &ignored)) return false;
        ++value_bits;
        const u64 table = static_cast<u64>(entries) * dims;
        // Four bytes per value, so at most 8,388,608 values pass, which also fits an int. Entries
        // have 24 bits and dimensions 16, so the u64 product cannot overflow.
        if (table * 4 > kVorbisHeapBudget) return false;
        u64 values = table;
        if (lookup == 1) {
            // stb_vorbis's lookup1_values, with its int casts checked first.
            int root = static_cast<int>(std::floor(std::exp(std::log(static_cast<float>(entries)) / dims)));
            const double next = std::floor(std::pow(static_cast<float>(root) + 1, dims));
            if (next > 2147483647.0) return false;
            if (next <= entries) ++root;
            if (std::pow(static_cast<float>(root) + 1, dims) <= entries) return false;
            values = static_cast<u64>(root);
        }
        // The values themselves do not matter, but the reader must land exactly on the next
        // codebook.
        if (!r.skip(values * value_bits)) return false;
    }
    return true;
}

// What stb_vorbis's start_decoder trusts in the headers: the identification
// page on its own, a comment packet whose lengths stay inside it, and the
// setup header's codebooks.
bool check_headers(const u8* data, size_t size, char* message, size_t message_size) {
    PacketReader r{data, size};
    // The flags must be the first-page flag alone, and the single segment must be the whole
    // packet.
    if (!r.open_page() || !(r.flags & kFlagFirst) || (r.flags & ~kFlagFirst) || r.segments != 1 ||
        r.lacing[0] != kIdentificationBytes) {
        set_message(message, message_size, "no Vorbis identification page");
        return false;
    }
    const u8* id = r.body;
    const int channels = id[11];
    const u8 blocks = id[28];
    // Two block sizes as powers of two, the smaller in the low half: 0xB8 gives 8 and 11, so 256
    // and 2,048 samples. Exponents 6 to 13 allow 64 to 8,192.
    const int log0 = blocks & 15, log1 = blocks >> 4;
    if (id[0] != 1 || std::memcmp(id + 1, "vorbis", 6) != 0 || le32(id + 7) != 0 || channels < 1 ||
        channels > kMaxChannels || le32(id + 12) == 0 || log0 < 6 || log0 > 13 || log1 < 6 || log1 > 13 ||
        log0 > log1 || !(id[29] & 1)) {
        set_message(message, message_size, "bad Vorbis identification header");
        return false;
    }
    // The comment packet begins a page of its own.
    std::vector<u8> c;
    // packet() checks flags only on pages it opens, so the continued flag of this page is tested
    // here.
    if (!r.open_page() || (r.flags & kFlagContinued) || !r.packet(&c) || c.size() < 7 || c[0] != 3 ||
        std::memcmp(c.data() + 1, "vorbis", 6) != 0) {
        set_message(message, message_size, "bad Vorbis comment header");
        return false;
    }
    // From here on at never exceeds c.size(), so the subtractions below cannot wrap.
    size_t at = 7;
    auto take32 = [&](u32* v) {
        if (c.size() - at < 4) return false;
        *v = le32(c.data() + at);
        at += 4;
        return true;
    };
    u32 len = 0, count = 0;
    // The first length belongs to the vendor string, which is stepped over.
    bool ok = take32(&len) && len <= c.size() - at;
    if (ok) at += len;
    // Every comment needs at least its 4-byte length, so a count above a quarter of the remaining
    // bytes cannot be true; this also bounds the loop.
    ok = ok && take32(&count) && count <= (c.size() - at) / 4;
    for (u32 i = 0; ok && i < count; ++i) {
        ok = take32(&len) && len <= c.size() - at;
        if (ok) at += len;
    }
    // One byte with its lowest bit set, the framing bit, must follow the last comment.
    if (!ok || at >= c.size() || !(c[at] & 1)) {
        set_message(message, message_size, "bad Vorbis comment header");
        return false;
    }
    std::vector<u8> setup;
    // Continues from the reader's position, so the setup packet may begin on the page where the
    // comments ended.
    if (!r.packet(&setup) || !check_codebooks(setup)) {
        set_message(message, message_size, "bad Vorbis setup header");
        return false;
    }
    return true;
}

// Needs a live VorbisSession, since without one every stb_vorbis allocation returns null. The data
// is read in place and must stay valid until the decoder is closed. The size limit is there
// because stb_vorbis takes an int.
stb_vorbis* open_checked(const u8* data, size_t size) {
    if (!data || size == 0 || size > 0x7FFFFFFF || !check_headers(data, size, nullptr, 0)) return nullptr;
    int error = 0;
    return stb_vorbis_open_memory(data, static_cast<int>(size), &error, nullptr);
}

// stb_vorbis's own 16-bit conversion overflows on the wild values a damaged
// stream decodes to: clamped here in float, NaN as silence.
i16 to_sample(float x) {
    // Rounds to the nearest step: 0.5 gives 16,384, while 1.0 reaches 32,768 and is clamped to
    // 32,767.
    const float v = std::floor(x * 32768.0f + 0.5f);
    // Written as a negated comparison so that NaN enters this branch too; it is not below 0 and so
    // gives 0.
    if (!(v > -32768.0f)) return v < 0 ? -32768 : 0;
    return v >= 32767.0f ? 32767 : static_cast<i16>(v);
}

// A comment "KEY=value" for either spelling of the key: the value, else null.
const char* comment_value(const char* comment, const char* key_a, const char* key_b) {
    for (const char* key : {key_a, key_b}) {
        const size_t n = std::strlen(key);
        // Matching ignores case. The "=" must follow directly, so a longer key with the same
        // beginning is not taken; comment[n] is read only after n characters have matched.
        if (strncasecmp(comment, key, n) == 0 && comment[n] == '=') return comment + n + 1;
    }
    return nullptr;
}

}  // namespace

// Works without a session, because the checks never call stb_vorbis.
bool ogg_check_headers(const u8* data, size_t size, char* message, size_t message_size) {
    if (!data) {
        set_message(message, message_size, "no data");
        return false;
    }
    return check_headers(data, size, message, message_size);
}

// True means the stream could be opened, not that it has a loop: without a start comment, loop is
// left as it was.
bool ogg_read_loop_points(const u8* data, size_t size, MusicLoop* loop) {
    if (!loop) return false;
    VorbisSession session;
    stb_vorbis* v = open_checked(data, size);
    if (!v) return false;
    const stb_vorbis_info info = stb_vorbis_get_info(v);
    const stb_vorbis_comment comments = stb_vorbis_get_comment(v);
    const int rate = static_cast<int>(info.sample_rate > 0x7FFFFFFFu ? 0x7FFFFFFFu : info.sample_rate);
    bool have_start = false;
    u32 start = 0, end = 0, length = 0;
    // If a key occurs more than once, the last one counts. Plain numbers are in the file's own
    // rate and are converted to 44,100 Hz by the parser.
    for (int i = 0; i < comments.comment_list_length; ++i) {
        const char* text = comments.comment_list[i];
        if (!text) continue;
        if (const char* value = comment_value(text, "LOOPSTART", "LOOP_START")) {
            start = static_cast<u32>(music_pack_parse_time(value, rate));
            have_start = true;
        } else if (const char* value = comment_value(text, "LOOPEND", "LOOP_END")) {
            end = static_cast<u32>(music_pack_parse_time(value, rate));
        } else if (const char* value = comment_value(text, "LOOPLENGTH", "LOOP_LENGTH")) {
            length = static_cast<u32>(music_pack_parse_time(value, rate));
        }
    }
    // The comment texts belong to the decoder and go away here; only the parsed numbers are used
    // afterwards.
    stb_vorbis_close(v);
    if (have_start) {
        loop->has_loop = 1;
        loop->start = start;
        // An explicit end wins over a length: start 44,100 with length 88,200 and no end gives
        // 132,300. With neither, 0 stands for the track's end.
        loop->end = end ? end : length ? music_add_saturating(start, length) : 0;
    }
    return true;
}

// Decodes packet by packet into the resampler, so only the 44,100 Hz result is held whole. The
// returned buffer comes from the ordinary heap, not the session's, so it outlives the decoder and
// the caller must free it. A track longer than max_frames gives null and is not shortened.
StereoFrame* ogg_decode(const u8* data, size_t size, u64 max_frames, u32* frames, OggInfo* info) {
    if (!frames || max_frames == 0 || max_frames > 0xFFFFFFFEu) return nullptr;
    *frames = 0;
    VorbisSession session;
    stb_vorbis* v = open_checked(data, size);
    if (!v) return nullptr;
    const stb_vorbis_info vi = stb_vorbis_get_info(v);
    const int channels = vi.channels;
    const int rate = vi.sample_rate > 0x7FFFFFFFu ? 0 : static_cast<int>(vi.sample_rate);
    if (channels < 1 || channels > kMaxChannels || rate < 1) {
        stb_vorbis_close(v);
        return nullptr;
    }
    // With more than two channels only the first two are kept.
    const int keep = channels >= 2 ? 2 : 1;
    std::vector<i16> kept;
    MusicResampler resampler;
    music_resampler_start(&resampler, rate, keep);
    StereoFrame* out = nullptr;
    u64 capacity = 0;
    bool ok = true;
    for (;;) {
        int packet_channels = 0;
        float** packet = nullptr;
        const int got = stb_vorbis_get_frame_float(v, &packet_channels, &packet);
        // Ends at the stream's end or at a packet that cannot be decoded; what was decoded up to
        // then is still returned.
        if (got <= 0 || !packet || packet_channels < keep) break;
        // The final length if this packet were the last, tested before anything is stored.
        const u64 length = music_resampled_frames(resampler.in_frames + static_cast<u64>(got), rate);
        if (length > max_frames) {
            ok = false;
            break;
        }
        // One frame more than the final length, because an unlimited feed can write that much.
        if (length + 1 > capacity) {
            u64 grown = capacity ? capacity * 2 : 65536;
            // Doubling keeps reallocations few. The cap cannot cut below length + 1, since length
            // is at most max_frames here.
            grown = std::min(std::max(grown, length + 1), max_frames + 1);
            void* p = std::realloc(out, grown * sizeof(StereoFrame));
            // A failed realloc leaves the old buffer allocated; it is freed with the other
            // failures below.
            if (!p) {
                ok = false;
                break;
            }
            out = static_cast<StereoFrame*>(p);
            capacity = grown;
        }
        kept.resize(static_cast<size_t>(got) * keep);
        for (int i = 0; i < got; ++i) {
            for (int ch = 0; ch < keep; ++ch) kept[static_cast<size_t>(i) * keep + ch] = to_sample(packet[ch][i]);
        }
        music_resampler_feed(&resampler, kept.data(), static_cast<u32>(got), out + resampler.out_frames, ~0ull);
    }
    stb_vorbis_close(v);
    // Source frames having been fed means out was allocated, with room for the frames the finish
    // adds.
    if (ok && resampler.in_frames > 0) {
        music_resampler_finish(&resampler, out + resampler.out_frames);
    } else {
        ok = false;
    }
    if (!ok) {
        std::free(out);
        return nullptr;
    }
    *frames = static_cast<u32>(resampler.out_frames);
    // Describes the source, not the result: its own rate, all its channels and its frame count
    // before resampling.
    if (info) *info = OggInfo{rate, channels, resampler.in_frames};
    return out;
}
