#include "server/http_types.h"

#include <strings.h>

namespace server {

namespace {

bool same_name(const std::string &a, const std::string &b) {
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string decoded(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::string http_request::header(const std::string &name) const {
    for (const auto &[n, v] : headers)
        if (same_name(n, name)) return v;
    return "";
}

bool http_request::has_header(const std::string &name) const {
    for (const auto &h : headers)
        if (same_name(h.first, name)) return true;
    return false;
}

bool http_request::param(const std::string &name, std::string *value) const {
    size_t at = 0;
    while (at <= query.size()) {
        size_t end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(at, end - at);
        const size_t eq = pair.find('=');
        if (decoded(pair.substr(0, eq)) == name) {
            *value = eq == std::string::npos ? "" : decoded(pair.substr(eq + 1));
            return true;
        }
        at = end + 1;
    }
    return false;
}

void http_answer::set_header(const std::string &name, const std::string &value) {
    erase_header(name);
    headers.emplace_back(name, value);
}

void http_answer::erase_header(const std::string &name) {
    std::erase_if(headers, [&](const auto &h) { return same_name(h.first, name); });
}

void http_answer::set_content(std::string text, const std::string &type) {
    body = std::move(text);
    set_header("Content-Type", type);
}

}  // namespace server
