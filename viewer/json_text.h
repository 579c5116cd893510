// JSON written straight into a string, for the page data that is made often: strings escaped
// so that they are also safe inside a <script> element.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "core/bitboard.h"
#include "core/rules.h"

namespace viewer {

// A JSON string that is also safe inside a <script> element: '<', '>' and '&' are written as
// escapes, so no text of the record or of a player's name can close the element.
inline void put_json_string(std::string &out, std::string_view s) {
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == '<' || c == '>' || c == '&') {
                    char buf[8];
                    snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

// An object written member by member; closed when it goes out of scope.
struct json_object {
    std::string &out;
    bool first = true;
    explicit json_object(std::string &o) : out(o) { out += '{'; }
    ~json_object() { out += '}'; }
    json_object(const json_object &) = delete;
    json_object &operator=(const json_object &) = delete;
    void key(const char *k) {
        if (!first) out += ',';
        first = false;
        put_json_string(out, k);
        out += ':';
    }
    void str(const char *k, std::string_view v) {
        key(k);
        put_json_string(out, v);
    }
    void num(const char *k, long v) {
        key(k);
        out += std::to_string(v);
    }
    void boolean(const char *k, bool v) {
        key(k);
        out += v ? "true" : "false";
    }
};

// The kinds of pieces, strongest first, as every page lists them (the order of strength is the
// order of the list): [{"letter", "name", "strength"}], the letters white's (black's are the same
// in lower case), strength 6 for the strongest down to 1.
inline std::string piece_legend_json() {
    std::string out = "[";
    for (int typ = 6; typ >= 1; --typ) {
        if (typ < 6) out += ',';
        json_object o(out);
        o.str("letter", std::string_view(&PIECE_LETTERS[typ], 1));
        o.str("name", PIECE_NAMES[typ]);
        o.num("strength", typ);
    }
    out += ']';
    return out;
}

}  // namespace viewer
