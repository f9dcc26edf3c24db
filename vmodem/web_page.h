// The page a browser caller gets at "/": an 80 x 25 terminal (xterm.js,
// served beside it) joined to the call's WebSocket at "ws" next to the page.
#pragma once

#include <string_view>

namespace fg {

[[nodiscard]] std::string_view web_page_html();

}  // namespace fg
