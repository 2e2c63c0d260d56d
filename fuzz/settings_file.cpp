// The settings file is the user's to edit: any bytes there are read without harm, and a
// value the program keeps (a folder name may hold any byte but NUL) reads back the same in
// the next program that starts.
// Input: a file's bytes, a NUL, then a key and a value split at NUL.

#include "fuzz/fuzz_check.h"
#include "platform/system/settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The program's keys are plain words.
bool plain_key(const std::string& key) {
    if (key.empty() || key[0] == '#') return false;
    return key.find_first_of("=\n\r") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    const auto p = fuzz::pieces(data, size, 3);
    const fs::path file = fuzz::scratch_folder() / "settings.conf";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << p[0];
    }
    platform::Settings settings(file);
    if (!plain_key(p[1]) || p[2].find('\0') != std::string::npos) return 0;
    FUZZ_CHECK(settings.set(p[1], p[2]));
    const platform::Settings again(file);
    FUZZ_CHECK(again.get(p[1]) == p[2]);
    return 0;
}
