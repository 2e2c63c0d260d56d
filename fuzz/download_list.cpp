// The download list is shared by every program of the user and may hold anything: a line
// torn by a crash, a newer program's entries, an edit by hand. Whatever the file holds, it
// is read without harm, and the next change keeps every record that was read: a fresh
// reader of the file afterwards sees exactly those records and the one put.
// Input: the list file's bytes.

#include "fuzz/fuzz_check.h"
#include "ground/text.h"
#include "transfers/local_names.h"
#include "transfers/transfer_list.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::map<Text, std::string> records_of(const TransferList& list) {
    std::map<Text, std::string> out;
    list.for_each([&](const Text& key, const DownloadRecord& record) {
        FUZZ_CHECK(key == local_names::destination_key(record.folder, record.name));
        FUZZ_CHECK(out.emplace(key, format_put(record)).second);
    });
    FUZZ_CHECK(out.size() == list.size());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    for (const auto& entry : fs::directory_iterator(fuzz::scratch_folder())) fs::remove_all(entry.path());
    const fs::path file = fuzz::scratch_folder() / "downloads.list";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    TransferList list(file);
    (void)list.refresh();
    std::map<Text, std::string> expected = records_of(list);

    DownloadRecord added;
    added.drive_path = utf8_to_ansi("/fuzz/added.bin");
    added.name = utf8_to_ansi("added.bin");
    added.folder = utf8_to_ansi("/tmp/fuzz");
    const Text key = local_names::destination_key(added.folder, added.name);
    FUZZ_CHECK(list.change([&](const TransferList&) { return std::vector<ListChange>{{key, added}}; }));
    expected[key] = format_put(added);
    FUZZ_CHECK(records_of(list) == expected);

    TransferList again(file);
    FUZZ_CHECK(again.refresh());
    FUZZ_CHECK(records_of(again) == expected);
    return 0;
}
