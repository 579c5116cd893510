// Makes the rules page at build time from the README's section on the rules:
//   make_rules_page README.md "HEADING" PAGE.html
// Fails (and so fails the build) when the README has no section with that heading.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "web/markdown_html.h"

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: make_rules_page README HEADING PAGE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream readme;
    readme << in.rdbuf();
    int level = 0;
    const std::string section = web::markdown_section(readme.str(), argv[2], &level);
    if (!in || section.empty()) {
        fprintf(stderr, "make_rules_page: no section \"%s\" in %s\n", argv[2], argv[1]);
        return 1;
    }
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>The rules</title>\n<link rel=\"stylesheet\" href=\"/rules.css\">\n</head>\n"
        "<body>\n<nav><a id=\"back-link\" href=\"/\">Back to the games</a></nav>\n<main>\n";
    page += web::markdown_html(section, level);
    page += "</main>\n</body>\n</html>\n";
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out << page;
    out.close();
    if (!out) {
        fprintf(stderr, "make_rules_page: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
