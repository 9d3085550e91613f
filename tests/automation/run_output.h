#pragma once
// Pulling apart what a run printed on standard output: the guest's serial
// bytes, which arrive between and even inside the program's own lines, and
// the frame hash lines. (Hand-written: std::regex trips GCC 12's
// uninitialised-use warnings under the sanitizers.)
#include <cctype>
#include <string>

namespace run_output {

inline bool all_of(const std::string& s, size_t from, size_t to, int (*is)(int)) {
    if (from >= to || to > s.size()) return false;
    for (size_t i = from; i < to; ++i) {
        if (!is(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

// Length of the program's own line starting at `at` (through its line
// feed), or 0: a bracketed tag of letters, spaces and dashes, or one of the
// few untagged start-up lines.
inline size_t own_line_at(const std::string& out, size_t at) {
    const size_t eol = out.find('\n', at);
    if (eol == std::string::npos) return 0;
    if (out[at] == '[') {
        size_t i = at + 1;
        while (i < eol && (std::isalpha(static_cast<unsigned char>(out[i])) || out[i] == ' ' || out[i] == '-')) ++i;
        return i > at + 1 && i < eol && out[i] == ']' ? eol + 1 - at : 0;
    }
    for (const char* start : {"Frame limit: ", "Instruction limit: ", "Trace enabled"}) {
        if (out.compare(at, std::char_traits<char>::length(start), start) == 0) return eol + 1 - at;
    }
    return 0;
}

// Standard output without the program's own lines, wherever they fall:
// the serial text alone.
inline std::string serial_text(const std::string& out) {
    std::string serial;
    for (size_t i = 0; i < out.size();) {
        const size_t own = own_line_at(out, i);
        if (own) {
            i += own;
        } else {
            serial += out[i++];
        }
    }
    return serial;
}

// "[AUTO] Frame N hash: XXXXXXXX" at `at`: its length with the line feed, or 0.
inline size_t hash_line_at(const std::string& out, size_t at) {
    static const std::string head = "[AUTO] Frame ";
    if (out.compare(at, head.size(), head) != 0) return 0;
    const size_t hash = out.find(" hash: ", at + head.size());
    if (hash == std::string::npos || !all_of(out, at + head.size(), hash, isdigit)) return 0;
    const size_t digits = hash + 7;
    if (digits + 9 > out.size() || !all_of(out, digits, digits + 8, isxdigit) || out[digits + 8] != '\n') return 0;
    return digits + 9 - at;
}

// The hash lines, in order.
inline std::string hash_lines(const std::string& out) {
    std::string lines;
    for (size_t at = out.find("[AUTO] Frame "); at != std::string::npos; at = out.find("[AUTO] Frame ", at + 1)) {
        if (const size_t n = hash_line_at(out, at)) lines += out.substr(at, n);
    }
    return lines;
}

}  // namespace run_output
