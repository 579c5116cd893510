/*
 * Turns arbitrary bytes into text that can be shown, keeping well-formed UTF-8 and escaping the
 * rest. Both public functions walk the input with utf8_length, which tells them how many bytes
 * form the next character. Shortening happens before escaping, so its limit counts input bytes and
 * the result may be longer.
 */
#include "match/escape.h"

#include <algorithm>

namespace match {

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 character at the start of s, or 0 when there is none
// (stray continuation bytes, overlong forms, surrogates, values past U+10FFFF, cut characters).
size_t utf8_length(std::string_view s) {
    // s must not be empty, as b(0) is read at once; both callers ask only while bytes remain.
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    if (c < 0x80) return 1;
    size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    // 0xC0 and 0xC1 could only begin overlong forms, so they end at return 0 like stray
    // continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;  // no overlong forms
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;  // no overlong forms
        if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    // The size test comes first, so that b(1) is not read past the end of a cut character.
    if (s.size() < n || b(1) < lo || b(1) > hi) return 0;
    for (size_t i = 2; i < n; ++i)
        if (!is_continuation(b(i))) return 0;
    return n;
}

}  // namespace

std::string escape_bytes(std::string_view bytes) {
    static const char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        const size_t n = utf8_length(bytes.substr(i));
        if (n > 1) {
            out.append(bytes.substr(i, n));
            i += n;
            continue;
        }
        // Malformed input advances by a single byte, so reading picks up again right after it:
        // 0xC3 followed by "A" gives "\xc3A".
        ++i;
        switch (c) {
            case '\0':
                out += "\\0";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            default:
                break;
        }
        if (n == 1 && c >= 0x20 && c != 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += HEX[c >> 4];
            out += HEX[c & 0xF];
        }
    }
    return out;
}

std::string escape_shortened(std::string_view bytes, size_t limit) {
    if (bytes.size() <= limit) return escape_bytes(bytes);
    size_t cut = 0;
    for (size_t n; cut < bytes.size(); cut += n) {
        // A malformed byte counts as 1, which keeps the loop moving. With limit 4 and three
        // letters before a two-byte character, cut stops at 3 because 3 + 2 > 4.
        n = std::max<size_t>(1, utf8_length(bytes.substr(cut)));
        if (cut + n > limit) break;
    }
    return escape_bytes(bytes.substr(0, cut)) + "...";
}

}  // namespace match
