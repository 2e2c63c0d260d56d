#pragma once
// The drive's folder listing: the request for one folder and the entries its answer holds.

#include "ground/gbk_text.h"
#include "service/listing_answer.h"

#include <functional>
#include <vector>

class JsonObject;
struct ServiceConfig;

// The listing address of a percent-encoded folder path: the first page of 100 entries,
// newest first.
Text listing_url(const ServiceConfig& config, const Text& bdstoken, const Text& encoded_path);

// How many entries one listing page asks for.
inline constexpr int kListingPageSize = 100;

// The address of page `page` (1-based) of a folder's listing: page 1 is listing_url, byte
// for byte; later pages differ only in "page=N".
Text listing_page_url(const ServiceConfig& config, const Text& bdstoken, const Text& encoded_path, int page);

// Every entry of one folder, page after page.
struct FolderListing {
    bool complete = false;  // every page was read; false when a page was refused or malformed
    int error = 0;          // the errno of the page that ended it early, if it had one
    Text failure;           // why a page brought no answer at all (none came, or one too large)
    int pages = 0;          // pages read
    std::vector<DriveEntry> entries;
};

// Called after each page with the entries read so far; returning false stops the listing
// (then incomplete). The window pumps its events here.
using ListingProgress = std::function<bool(const FolderListing&)>;

// Asks for page 1, 2, ... of a folder until a page brings fewer entries than asked for.
// A page repeating the previous one's first entry (a service ignoring "page") ends it,
// and so does a limit of 20 000 pages, so a faulty service cannot keep it going forever.
FolderListing fetch_whole_listing(const ServiceConfig& config, const Text& bdstoken, const Text& encoded_path,
                                  const ListingProgress& progress = {});

// Reads a listing answer into `json` (the program keeps it as its document) and returns
// the full path of every entry in order, with the quotes and backslashes of a name as
// they are. An answer that is not a listing gives no entries.
std::vector<Text> read_listing_paths(JsonObject& json, const Text& answer);

// Asks for one folder's listing and reads it.
std::vector<Text> fetch_listing(const ServiceConfig& config, const Text& bdstoken, const Text& encoded_path,
                                JsonObject& json);

// The name an entry shows in the folder `folder` (a decoded path: "/" or "/a/b").
Text entry_caption(const Text& entry_path, const Text& folder);
