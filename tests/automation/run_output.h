#pragma once
// Pulling apart what a run printed on standard output: the guest's serial
// bytes, which arrive between and even inside the program's own lines, and
// the frame hash lines.
#include <regex>
#include <string>

namespace run_output {

// Standard output without the program's own lines (bracketed tags and the
// few untagged start-up lines), wherever they fall: the serial text alone.
inline std::string serial_text(const std::string& out) {
    static const std::regex own(R"(\[[A-Za-z -]+\][^\n]*\n|Frame limit: \d+\n|Instruction limit: \d+\n|Trace enabled\n)");
    return std::regex_replace(out, own, "");
}

// The "[AUTO] Frame N hash: H" lines, in order, one per line.
inline std::string hash_lines(const std::string& out) {
    static const std::regex line(R"(\[AUTO\] Frame \d+ hash: [0-9A-F]{8}\n)");
    std::string lines;
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) lines += it->str();
    return lines;
}

}  // namespace run_output
