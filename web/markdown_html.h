// The plain markdown of the README turned into HTML, for pages made from it at build time:
// headings, paragraphs, lists, pipe tables, fenced code, `code`, *emphasis* and **strong**. Every
// character of the text is escaped; the only markup in the result is the markup made here.
#pragma once

#include <string>
#include <string_view>

namespace web {

// Text put into HTML: & < > " ' as their entities.
std::string escape_html(std::string_view text);

// One line of text with its inline markup (`code`, *emphasis*, **strong**); anything else is
// text, escaped. An opening mark without its closing one is text.
std::string inline_html(std::string_view text);

// Blocks of markdown. A heading of level `top` becomes <h1>, deeper ones <h2> and on.
std::string markdown_html(std::string_view markdown, int top = 1);

// The section of a markdown document that starts at the heading line whose text is `heading`
// ("### The rules" has the text "The rules") and ends before the next heading of its level or
// a higher one; *level is set to the heading's level. Empty when there is no such heading.
std::string markdown_section(std::string_view document, std::string_view heading, int *level);

}  // namespace web
