#pragma once
// The drive's folder listing: the request for one folder and the entries its answer holds.

#include "ground/gbk_text.h"

#include <vector>

class JsonObject;
struct ServiceConfig;

// The listing address of a percent-encoded folder path: the first page of 100 entries,
// newest first.
Text listing_url(const ServiceConfig& config, const Text& bdstoken, const Text& encoded_path);

// Reads a listing answer into `json` (the program keeps it as its document) and returns
// the full path of every entry in order, with the quotes and backslashes of a name as
// they are. An answer that is not a listing gives no entries.
std::vector<Text> read_listing_paths(JsonObject& json, const Text& answer);

// Asks for one folder's listing and reads it.
std::vector<Text> fetch_listing(const ServiceConfig& config, const Text& bdstoken, const Text& encoded_path,
                                JsonObject& json);

// The name an entry shows in the folder `folder` (a decoded path: "/" or "/a/b").
Text entry_caption(const Text& entry_path, const Text& folder);
