// The records in memory against a plain map doing the same: puts, replacements that move
// a record to another folder or owner, deletions, and enough of them that deleted places
// and rebuilt indexes are gone through many times.

#include "transfers/local_names.h"
#include "transfers/record_store.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace {

DownloadRecord record(int n, const std::string& folder, const std::string& owner) {
    DownloadRecord r{"/drive/f" + std::to_string(n), "f" + std::to_string(n) + ".bin", folder, 1 + n % 999, n % 2 == 0};
    r.backend = n % 3 == 0 ? DownloadBackend::daemon : DownloadBackend::engine;
    r.gid = n % 3 == 0 ? "0123456789abcdef" : "";
    r.expected_size = n % 5 == 0 ? -1 : n * 1000LL;
    r.owner = owner;
    r.problem = static_cast<ProblemKind>(n % 14);
    r.problem_code = -n;
    return r;
}

TEST(RecordStore, KeepsWhatAPlainMapKeeps) {
    // Folders spelt with and without trailing "/" are one destination; the root and the
    // daemon's empty folder have keys of their own.
    const std::vector<std::string> folders{"/dl", "/dl/", "/dl//", "/", "", "/other/深"};
    const std::vector<std::string> owners{"", "1234.ab", "99.cd"};
    RecordStore store;
    std::map<Text, DownloadRecord> expected;
    std::vector<Text> order;  // first put first, as the store keeps them
    std::mt19937 rng(7);
    for (int step = 0; step < 20000; ++step) {
        const int n = static_cast<int>(rng() % 3000);
        DownloadRecord r = record(n, folders[rng() % folders.size()], owners[rng() % owners.size()]);
        const Text key = local_names::destination_key(r.folder, r.name);
        if (rng() % 3 == 0) {
            EXPECT_EQ(store.erase(key), expected.erase(key) == 1);
            std::erase(order, key);
        } else {
            if (expected.count(key) == 0) order.push_back(key);
            store.put(r);
            expected[key] = r;
        }
    }
    ASSERT_EQ(store.size(), expected.size());
    std::vector<Text> seen;
    store.for_each([&](const Text& key, const DownloadRecord& r) {
        seen.push_back(key);
        EXPECT_EQ(r, expected.at(key));
        EXPECT_EQ(store.find(key), r);
    });
    EXPECT_EQ(seen, order);
    EXPECT_FALSE(store.find("/dl/nothing.bin"));
    EXPECT_FALSE(store.contains("/dl"));

    std::size_t owned = 0;
    store.for_each([&](const Text&, const DownloadRecord& r) {
        EXPECT_EQ(r.owner, "1234.ab");
        ++owned;
    }, std::string_view("1234.ab"));
    EXPECT_EQ(owned, static_cast<std::size_t>(std::count_if(
                         expected.begin(), expected.end(), [](const auto& e) { return e.second.owner == "1234.ab"; })));
    store.for_each([](const Text&, const DownloadRecord&) { ADD_FAILURE() << "nobody owns these"; },
                   std::string_view("5.ee"));

    for (const auto& [key, r] : expected) EXPECT_TRUE(store.erase(key));
    EXPECT_EQ(store.size(), 0u);
    store.put(record(1, "/dl", ""));
    EXPECT_EQ(store.find("/dl/f1.bin"), record(1, "/dl", ""));
}

}  // namespace
