#pragma once
// The terminal program's commands; each returns the program's exit status (exit_codes.h).

#include <optional>
#include <string>
#include <vector>

struct ListOptions {
    std::string path = "/";  // UTF-8 drive path
    bool json = false;
};
int run_ls(const ListOptions& options);

struct GetOptions {
    std::vector<std::string> paths;  // UTF-8 drive paths, files or folders
    std::string folder = ".";        // where to save
    int line = 0;                    // the download line, 1-based; 0: every line at once
    bool folder_given = false;       // -d was given (with --rpc: a folder on the daemon's machine)
    bool overwrite = false;          // a file already in the folder under the name is replaced
    std::string rpc;                 // an aria2 daemon's JSON-RPC address: it downloads instead
    std::optional<std::string> secret;       // its secret on the command line
    std::optional<std::string> secret_file;  // a file whose first line is the secret
};
int run_get(const GetOptions& options);

// Continues every unfinished download of the download list.
int run_resume();

// Shows the download list.
int run_queue(bool json);

// "/a/b" from "a/b/", "/a//b" or "/a/./b"; "/" from "" or "/".
std::string normalise_drive_path(const std::string& path);
