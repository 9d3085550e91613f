// vesper-translate: translates a cartridge image into C++ source.
//   vesper-translate --image <file> --out <dir> [--parts N] [--seeds <file>]... [--coverage full|traced]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "codegen.h"
#include "tracer.h"

namespace {

// Returns 2 for a bad command line or an input that cannot be read; main uses 1 for bad content
// and for output errors.
int usage(const char* why) {
    std::fprintf(stderr, "vesper-translate: %s\nusage: vesper-translate --image <file> --out <dir> [--parts N] [--seeds <file>]... [--coverage full|traced]\n", why);
    return 2;
}

// Replaces the contents of out. Binary mode keeps the bytes unchanged on platforms that translate
// line ends.
bool read_file(const std::string& path, std::vector<translator::u8>& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching the end of the file does not set bad(), so only a real read error lands here.
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string image_path, out_dir;
    std::vector<std::string> seed_paths;
    int parts = 1;
    translator::TraceOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Each option takes a value, so arguments are consumed in pairs. This test comes before
        // the name is looked at: an unknown option in last place is reported as missing its value.
        if (i + 1 >= argc) return usage(("missing value for " + arg).c_str());
        const std::string value = argv[++i];
        // A repeated option overrides the earlier one, except --seeds, whose files add up.
        if (arg == "--image") image_path = value;
        else if (arg == "--out") out_dir = value;
        else if (arg == "--seeds") seed_paths.push_back(value);
        else if (arg == "--coverage") {
            if (value == "full") options.every_address = true;
            else if (value == "traced") options.every_address = false;
            else return usage("--coverage takes full or traced");
        }
        else if (arg == "--parts") {
            char* end = nullptr;
            const long n = std::strtol(value.c_str(), &end, 10);
            // *end rejects trailing characters as in 4x, and n < 1 also covers an empty value,
            // which strtol turns into 0.
            if (!end || *end || n < 1 || n > 256) return usage("--parts takes a number from 1 to 256");
            parts = static_cast<int>(n);
        } else {
            return usage(("unknown option " + arg).c_str());
        }
    }
    if (image_path.empty() || out_dir.empty()) return usage("--image and --out are required");

    translator::Image image;
    std::string error;
    if (!read_file(image_path, image.bytes, error)) return usage(error.c_str());
    // Whole 16 KiB banks only. An empty file would pass the modulo test, so the lower bound is
    // what rejects it; it also ensures the header byte read by cart_type is present.
    if (image.bytes.size() < 0x150 || image.bytes.size() % 0x4000 != 0 || image.bytes.size() > 8u << 20) {
        std::fprintf(stderr, "vesper-translate: %s is not a cartridge image (%zu bytes; expected a multiple of 16 KiB up to 8 MiB)\n",
                     image_path.c_str(), image.bytes.size());
        return 1;
    }
    std::vector<translator::Seed> seeds;
    for (const auto& path : seed_paths) {
        std::vector<translator::u8> text;
        if (!read_file(path, text, error)) return usage(error.c_str());
        // Seeds from all files collect in one list; the first malformed line stops the run before
        // anything is written.
        if (!translator::parse_seeds(std::string(text.begin(), text.end()), seeds, error)) {
            std::fprintf(stderr, "vesper-translate: %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
    }
    // Must come before trace_image, since only addresses in the trace can be turned into
    // functions.
    for (const translator::Seed& s : translator::required_entries(image)) seeds.push_back(s);
    const translator::Trace trace = translator::trace_image(image, seeds, options);
    const translator::Translation t = translator::generate(image, trace);
    if (!translator::write_translation(t, image, out_dir, parts, error)) {
        std::fprintf(stderr, "vesper-translate: %s\n", error.c_str());
        return 1;
    }
    // The last figure counts distinct pc values: a pc that has code in several banks counts once.
    std::printf("vesper-translate: %s: %zu instructions, %zu regions, %zu functions after folding, %zu dispatch addresses\n",
                image_path.c_str(), t.instructions, t.regions_before_folding, t.functions.size(), t.dispatch.size());
    return 0;
}
