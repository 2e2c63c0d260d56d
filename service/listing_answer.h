#pragma once
// One page of a folder listing read into entries: kind, size and time beside the path.
// A strict reader of its own (no script engine), so a 10 000-entry folder reads in
// milliseconds and a malformed answer is told apart from an empty folder.

#include "ground/gbk_text.h"

#include <cstdint>
#include <vector>

struct DriveEntry {
    Text path;                  // full drive path, GBK, as the drive has it ("/a/b c")
    bool is_dir = false;        // "isdir"
    std::int64_t size = 0;      // bytes; 0 for a folder
    std::int64_t mtime = 0;     // "server_mtime", seconds since the epoch
};

// The errno of a listing the service refused because the session is not signed in.
inline constexpr int kListingNotSignedIn = -6;

struct ListingPage {
    bool ok = false;            // the answer is a listing: a JSON object with errno 0 and a "list" array
    int error = 0;              // the answer's errno when it has one (-6: not signed in, -9: no such folder)
    std::vector<DriveEntry> entries;  // in the answer's order; entries without a path are left out
};

// Reads one listing answer (UTF-8 JSON, "\uXXXX" escapes allowed). Anything that is not
// well-formed JSON gives ok == false and no entries, never a partial list.
ListingPage read_listing_page(const Text& answer);

// The last component of a drive path ("/a/b" gives "b", "/" gives "").
Text drive_name(const Text& drive_path);
