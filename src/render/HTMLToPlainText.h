#pragma once

#include <string>
#include <string_view>

namespace nalvo::render {

// The readable text of an HTML document or fragment: block elements, line breaks,
// list items and table rows become line breaks, white space collapses as a browser
// shows it, scripts, styles and the head are dropped and entities are decoded.
// The result is trimmed; HTML of white space only gives "".
std::string htmlToPlainText(std::string_view html);

}  // namespace nalvo::render
