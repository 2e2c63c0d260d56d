#pragma once
// Asks the download-locating service where a file can be fetched from, and opens the
// download dialog with one line per address.

#include "http/gbk_text.h"

#include <vector>

struct AppState;
class DriveWindow;

// k: the 1-based entry of entry_paths; r: the file-list row that shows it.
void resolve_download(AppState& state, DriveWindow& window, int k, int r);

// The address of every {"url":"..."} object of a locating answer, in order, each cut at
// the end of its own string value (escapes kept), trimmed; empty ones left out.
std::vector<Text> extract_download_urls(const Text& answer);

Text locating_url(const AppState& state, const Text& entry_path);
