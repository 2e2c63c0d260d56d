#pragma once
// Turning the name a task asks for into one safe name inside its save folder.

#include <filesystem>
#include <string>

namespace xldl {

// One plain file name: separators ("/" and "\"), control characters and a name that is
// empty, "." or ".." never survive; an over-long name is shortened at a character
// boundary, keeping its extension.
std::string safe_file_name(const std::string& requested);

// `name` when no file of that name exists in `folder`, else the first free "stem(n).ext".
std::string free_file_name(const std::filesystem::path& folder, const std::string& name);

// Where a download is written until it is complete, beside its final name.
std::string partial_file_name(const std::string& name);

}  // namespace xldl
