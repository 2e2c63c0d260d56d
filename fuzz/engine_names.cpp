// The engine's file names and addresses. Whatever name a task asks for, the file it
// writes stays inside its save folder: one plain, non-empty name that no separator, dot
// name or control character gets through, short enough for the partial suffix and a "(n)".
// An address comes out printable and without a backslash.

#include "engine/file_names.h"
#include "engine/task_description.h"
#include "fuzz/fuzz_check.h"

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string requested(reinterpret_cast<const char*>(data), size);
    const std::string name = xldl::safe_file_name(requested);
    FUZZ_CHECK(!name.empty() && name != "." && name != "..");
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        FUZZ_CHECK(c >= 0x20 && c != 0x7F && ch != '/' && ch != '\\');
    }
    FUZZ_CHECK(xldl::partial_file_name(name).size() + 8 <= 255);
    const std::filesystem::path folder = "/save/folder";
    const std::filesystem::path placed = (folder / xldl::partial_file_name(name)).lexically_normal();
    FUZZ_CHECK(placed.parent_path() == folder);
    FUZZ_CHECK((folder / name).lexically_normal().parent_path() == folder);

    const std::string address = xldl::normalise_address(requested);
    for (const char ch : address) {
        const auto c = static_cast<unsigned char>(ch);
        FUZZ_CHECK(c > 0x20 && c < 0x7F && ch != '\\');
    }
    FUZZ_CHECK(xldl::normalise_address(address) == address);
    return 0;
}
