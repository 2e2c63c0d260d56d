#pragma once
// A shared library loaded at run time, and the folder of the running program.

#include <filesystem>
#include <string>

namespace platform {

class SharedLibrary {
public:
    explicit SharedLibrary(const std::filesystem::path& file);  // loads it (a bare name: by the run path); see loaded()
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }  // why loading failed
    void* symbol(const char* name) const;                // nullptr when absent
    std::string file() const;                            // the file the loader found; empty if none

private:
    void* handle_ = nullptr;
    std::string error_;
};

// The folder that holds the running program's executable.
std::filesystem::path executable_folder();

}  // namespace platform
