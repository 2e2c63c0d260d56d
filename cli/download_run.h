#pragma once
// Files through the engine, a few at a time as the queue allows, each until complete,
// failed or paused by Ctrl-C, with its progress line. A file's download address is asked
// for just before it starts (addresses expire); a complete file is checked against its size.

#include "ground/gbk_text.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class DownloadEngine;
class ProgressBoard;
struct ServiceConfig;

struct FileJob {
    Text drive_path;                  // GBK
    Text folder;                      // the local folder, GBK; made when missing
    Text name;                        // GBK file name inside it
    int line = 1;                     // the download line, 1-based
    std::int64_t expected_size = -1;  // from the listing; -1 when not known
};

enum class FileOutcome { Complete, Failed, Paused };

struct FileResult {
    FileOutcome outcome = FileOutcome::Paused;  // what a file not started when Ctrl-C came gets
    std::int32_t fail_code = 0;                 // the engine's, when it failed there
    std::string message;                        // UTF-8, for a failure
};

// Called as each file ends, with its index in the jobs.
using FileEnded = std::function<void(std::size_t, const FileResult&)>;

// Runs every job, at most `limit` at a time; the engine must be initialised. On Ctrl-C the
// running files are stopped (the caller then ends the engine, which saves their resume
// state) and every file not complete is reported paused.
std::vector<FileResult> run_downloads(DownloadEngine& engine, const ServiceConfig& config,
                                      const std::vector<FileJob>& jobs, int limit, ProgressBoard& board,
                                      const FileEnded& ended = {});

// The engine's fail code in words.
std::string fail_text(std::int32_t code);
