// Local names from drive names: whatever the drive name, the local name is one plain,
// non-empty file name within the length limit, that the engine keeps exactly as it is
// (so the name the list records is the name on disk), and so are its numbered forms.

#include "engine/file_names.h"
#include "fuzz/fuzz_check.h"
#include "ground/text.h"
#include "transfers/local_names.h"

namespace {

void check_plain(const Text& name) {
    const std::string utf8 = ansi_to_utf8(name);
    FUZZ_CHECK(!utf8.empty() && utf8.size() <= local_names::kMaxNameBytes);
    FUZZ_CHECK(utf8 != "." && utf8 != "..");
    FUZZ_CHECK(utf8.front() != ' ' && utf8.back() != ' ');
    for (const char c : utf8) FUZZ_CHECK(c != '/' && c != '\\' && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    FUZZ_CHECK(xldl::safe_file_name(utf8) == utf8);
    FUZZ_CHECK(utf8_to_ansi(utf8) == name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const Text drive_name = fuzz::text_of(data, size);
    const Text clean = local_names::clean_file_name(drive_name);
    check_plain(clean);
    FUZZ_CHECK(local_names::clean_file_name(clean) == clean);
    for (const int n : {1, 9, 10, 12345}) {
        const Text numbered = local_names::numbered_name(clean, n);
        check_plain(numbered);
        FUZZ_CHECK(numbered != clean);
    }
    return 0;
}
