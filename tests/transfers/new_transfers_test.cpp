// The files of an add as they wait packed: every field comes back as it went in, in
// order, across pieces, with folders shared by neighbours and pushes between pops.

#include "transfers/new_transfers.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

bool same(const NewTransfer& a, const NewTransfer& b) {
    return a.drive_path == b.drive_path && a.name == b.name && a.folder == b.folder && a.line == b.line &&
           a.backend == b.backend && a.expected_size == b.expected_size && a.url == b.url;
}

TEST(NewTransfers, GiveBackEveryFileAsItWasInOrder) {
    NewTransfers queue;
    std::deque<NewTransfer> expected;
    auto push = [&](int i) {
        NewTransfer f{"/d/" + std::to_string(i), "n" + std::to_string(i) + ".bin",
                      i % 7 < 4 ? "/dl/a" : (i % 7 == 4 ? "" : "/dl/b"), i % 1000,
                      i % 2 ? DownloadBackend::daemon : DownloadBackend::engine, i % 3 ? i * 4096LL : -1,
                      i % 5 == 0 ? "http://h/" + std::string(i % 300, 'u') : ""};
        if (i == 77) f.drive_path = std::string(100000, 'x');  // larger than a piece
        queue.push(f);
        expected.push_back(f);
    };
    auto pop = [&] {
        ASSERT_FALSE(queue.empty());
        EXPECT_TRUE(same(queue.pop(), expected.front())) << expected.front().drive_path.substr(0, 20);
        expected.pop_front();
        EXPECT_EQ(queue.size(), expected.size());
    };
    int i = 0;
    for (int round = 0; round < 50; ++round) {
        for (int k = 0; k < 97; ++k) push(i++);
        for (int k = 0; k < 89 + round % 5; ++k) pop();
        if (round % 10 == 9) {
            while (!expected.empty()) pop();  // emptied, then filled again
        }
    }
    while (!expected.empty()) pop();
    EXPECT_TRUE(queue.empty());
}

}  // namespace
