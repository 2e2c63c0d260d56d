#pragma once
// The drive's download-locating service: where a file can be fetched from.

#include "ground/gbk_text.h"

#include <vector>

struct ServiceConfig;

struct DownloadLines {
    std::vector<Text> urls;  // one per line, in the service's order
    Text answer;             // the service's whole answer: its error text when there is no line
};

// The locating address of a drive path (not encoded).
Text locating_url(const ServiceConfig& config, const Text& entry_path);

// The address of every {"url":"..."} object of a locating answer, in order, each cut at
// the end of its own string value (escapes kept), trimmed; empty ones left out.
std::vector<Text> extract_download_urls(const Text& answer);

// Asks where the file at `entry_path` can be downloaded from.
DownloadLines locate_download(const ServiceConfig& config, const Text& entry_path);
