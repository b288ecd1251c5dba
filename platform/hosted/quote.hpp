// A file name as messages print it: always between single quotes, as the
// shell reads it back, so that the message stays one line whatever the name
// holds. A quote becomes '\'' ; control characters, DEL, C1 controls and
// bytes that are not well-formed UTF-8 are written $'\n' / $'\377' outside
// the quotes: 'a'$'\n''b' for "a", newline, "b".
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string quote_path(std::string_view name);

} // namespace platform
