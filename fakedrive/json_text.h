#pragma once
// JSON string literals the way the service writes them: non-ASCII characters as \uXXXX
// escapes and slashes as "\/".

#include <string>
#include <string_view>

namespace fakedrive {

// `utf8` as a quoted JSON string. With `escape_slashes` false, "/" stays as it is.
std::string json_string(std::string_view utf8, bool escape_slashes = true);

}  // namespace fakedrive
