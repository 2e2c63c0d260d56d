// The shared download list read from any bytes (another program's, or a user's edit):
// every record read is found again under its key, and a change that rewrites or appends
// to the file loses none of the others: a fresh reader sees exactly what was there, less
// the one record deleted.

#include "fuzz/fuzz_check.h"
#include "transfers/local_names.h"
#include "transfers/transfer_list.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

std::map<Text, DownloadRecord> records_of(const TransferList& list) {
    std::map<Text, DownloadRecord> out;
    list.for_each([&](const Text& key, const DownloadRecord& r) {
        FUZZ_CHECK(key == local_names::destination_key(r.folder, r.name));
        FUZZ_CHECK(out.emplace(key, r).second);
        const auto found = list.find(key);
        FUZZ_CHECK(found && *found == r);
    });
    FUZZ_CHECK(out.size() == list.size());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 16384) return 0;
    const fs::path file = fuzz::scratch_folder() / "downloads.list";
    std::error_code ec;
    fs::remove(fuzz::scratch_folder() / "downloads.list.bad", ec);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    TransferList list(file);
    if (!list.refresh()) return 0;
    std::map<Text, DownloadRecord> expected = records_of(list);
    const int skipped = list.skipped_lines();
    // One change: the first record deleted, or one put when there is none.
    const bool written = list.change([&](const TransferList&) {
        std::vector<ListChange> changes;
        if (!expected.empty()) {
            changes.push_back({expected.begin()->first, std::nullopt});
        } else {
            DownloadRecord r{"/drive/a.bin", "a.bin", "/dl", 1, false};
            changes.push_back({local_names::destination_key(r.folder, r.name), r});
        }
        return changes;
    });
    if (!written) return 0;
    if (!expected.empty()) expected.erase(expected.begin());
    else expected.emplace("/dl/a.bin", DownloadRecord{"/drive/a.bin", "a.bin", "/dl", 1, false});
    FUZZ_CHECK(records_of(list) == expected);
    TransferList again(file);
    FUZZ_CHECK(again.refresh());
    FUZZ_CHECK(records_of(again) == expected);
    if (skipped == 0) FUZZ_CHECK(again.skipped_lines() == 0);
    return 0;
}
