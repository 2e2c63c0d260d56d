/*
 * Splits a drive path on '/' and drops empty and "." parts, then joins the rest after single
 * slashes. For example "a//b/./c/" gives "/a/b/c", and "" or "///" gives "/".
 */
#include "cli/commands.h"

#include <vector>

std::string normalise_drive_path(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // `<=` reads the part after the last slash as well; setting start past the end stops the loop.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        const std::string part = path.substr(start, slash - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = slash + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}
