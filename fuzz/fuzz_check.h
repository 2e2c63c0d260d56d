#pragma once
// What every fuzz target shares: an invariant that stops the run with a message (libFuzzer
// keeps the input that broke it), and the input cut into pieces at NUL bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#define FUZZ_CHECK(condition)                                                              \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (false)

namespace fuzz {

// The input as up to `count` pieces split at NUL bytes (Text never holds a NUL, so each
// piece is a possible Text); missing pieces are empty, the last takes the rest, NULs and all.
inline std::vector<std::string> pieces(const std::uint8_t* data, std::size_t size, std::size_t count) {
    std::vector<std::string> out;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (out.size() + 1 < count) {
        const std::size_t nul = rest.find('\0');
        if (nul == std::string_view::npos) break;
        out.emplace_back(rest.substr(0, nul));
        rest.remove_prefix(nul + 1);
    }
    out.emplace_back(rest);
    out.resize(count);
    return out;
}

// The bytes up to the first NUL: how a received buffer becomes Text.
inline std::string text_of(const std::uint8_t* data, std::size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    return std::string(all.substr(0, all.find('\0')));
}

// A folder of this run's own for targets that read files, made at the first call.
inline const std::filesystem::path& scratch_folder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarrow-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return std::filesystem::path(pattern);
    }();
    return folder;
}

}  // namespace fuzz
