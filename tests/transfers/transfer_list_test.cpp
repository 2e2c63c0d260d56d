// The shared download list on real files: several writers at once (each its own open file,
// as separate programs are), stale writers, the first format, torn appends, and the cost
// of a change.

#include "ground/text.h"
#include "support/temp_dir.h"
#include "transfers/download_list_file.h"
#include "transfers/local_names.h"
#include "transfers/owner_lock.h"
#include "transfers/transfer_list.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testing_support::read_file;
using testing_support::TempDir;
namespace fs = std::filesystem;

DownloadRecord record(const std::string& name, const std::string& folder = "/dl") {
    DownloadRecord r{"/drive/" + name, name, folder, 1, false};
    r.expected_size = 10;
    return r;
}

Text key_of(const DownloadRecord& r) { return local_names::destination_key(r.folder, r.name); }

// Rereads the file before collecting keys, so the set shows what every writer has put on disk and
// not only what this instance held. A failed refresh is reported as a test failure, but the keys
// read so far are still returned.
std::set<Text> keys(TransferList& list) {
    EXPECT_TRUE(list.refresh());
    std::set<Text> out;
    list.for_each([&](const Text& key, const DownloadRecord&) { out.insert(key); });
    return out;
}

// One change that puts a single record under its key. The callback ignores the list it is given,
// so the put replaces whatever the key held.
bool put(TransferList& list, const DownloadRecord& r) {
    return list.change([&](const TransferList&) { return std::vector<ListChange>{{key_of(r), r}}; });
}

// Four writers each put 150 records and remove every third one (i = 0, 3, …, 147, so 50 of them).
// That leaves 100 per writer and 400 keys in all, none of which may be lost to another writer's
// append.
TEST(TransferList, WritersAtOnceLoseNothing) {
    TempDir dir;
    const fs::path file = dir.path() / "downloads.list";
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        // Each thread opens its own TransferList on the one file, standing for a separate program.
        // w is captured by value because the loop moves on before the thread runs.
        writers.emplace_back([&, w] {
            TransferList list(file);
            for (int i = 0; i < 150; ++i) {
                // An ASSERT inside the lambda returns only from that thread's lambda. The test
                // still joins all four threads and then checks the file.
                ASSERT_TRUE(put(list, record("w" + std::to_string(w) + "-" + std::to_string(i))));
                // Every third record of its own is removed again by the writer.
                if (i % 3 == 0) {
                    const Text gone = key_of(record("w" + std::to_string(w) + "-" + std::to_string(i)));
                    // A change with an empty record for a key is a removal. The later tests read
                    // it the same way.
                    ASSERT_TRUE(list.change([&](const TransferList&) { return std::vector<ListChange>{{gone, {}}}; }));
                }
            }
        });
    }
    for (std::thread& t : writers) t.join();
    // The expected set is rebuilt with the same names the writers used. key_of on an equal record
    // gives an equal key.
    std::set<Text> want;
    for (int w = 0; w < 4; ++w) {
        for (int i = 0; i < 150; ++i) {
            if (i % 3 != 0) want.insert(key_of(record("w" + std::to_string(w) + "-" + std::to_string(i))));
        }
    }
    TransferList reader(file);
    EXPECT_EQ(keys(reader), want);
    // Concurrent appends must leave no unreadable line. Two appends mixed into one line would show
    // up here as a skipped line.
    EXPECT_EQ(reader.skipped_lines(), 0);
}

TEST(TransferList, AStaleWriterNeverBringsBackWhatAnotherRemoved) {
    TempDir dir;
    const fs::path file = dir.path() / "downloads.list";
    // a and b are two instances on one file, each with its own memory of the list.
    TransferList a(file), b(file);
    const DownloadRecord x = record("x.bin");
    ASSERT_TRUE(put(a, x));
    // b now holds x in memory. It is not refreshed again before its change below.
    ASSERT_TRUE(b.refresh());
    ASSERT_TRUE(b.find(key_of(x)));
    ASSERT_TRUE(a.change([&](const TransferList&) { return std::vector<ListChange>{{key_of(x), {}}}; }));
    // b still holds x in memory; its change sees the list as it is now.
    ASSERT_TRUE(b.change([&](const TransferList& now) {
        std::vector<ListChange> changes;
        if (const auto r = now.find(key_of(x))) {
            DownloadRecord paused = *r;
            paused.paused = true;
            changes.push_back({key_of(x), paused});
        }
        return changes;
    }));
    TransferList c(file);
    // A fresh reader finds no key at all: x stays removed.
    EXPECT_TRUE(keys(c).empty());
}

TEST(TransferList, ReadsTheFirstFormatAndRewritesItAtTheFirstChange) {
    TempDir dir;
    const fs::path file = dir.path() / "downloads.list";
    std::vector<DownloadRecord> old{record("a.txt"), record("b.txt")};
    old[1].paused = true;
    // The third record has an empty folder, the daemon backend and a gid. This covers the daemon's
    // empty-folder key and a field the first format must carry.
    old.push_back(DownloadRecord{"/c.txt", "c.txt", "", 2, false, DownloadBackend::daemon, "0123456789abcdef"});
    // save_download_list writes the first format. The TransferList below must read it as it is.
    ASSERT_TRUE(save_download_list(file, old));
    TransferList list(file);
    ASSERT_TRUE(list.refresh());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list.find(key_of(old[1]))->paused);
    EXPECT_EQ(list.find(key_of(old[2]))->gid, "0123456789abcdef");
    // The first change rewrites the whole file in the new format. rfind with position 0 only
    // matches at the start, so it checks that the file begins with the header line.
    ASSERT_TRUE(put(list, record("d.txt")));
    const std::string text = read_file(file);
    EXPECT_EQ(text.rfind("tarrow-downloads 2\n", 0), 0u) << text;
    TransferList again(file);
    ASSERT_TRUE(again.refresh());
    EXPECT_EQ(again.size(), 4u);
    // The daemon record is compared whole, so every field survives the rewrite from the first
    // format.
    EXPECT_EQ(*again.find(key_of(old[2])), old[2]);
    // A reader of the first format's function reads the new file too.
    EXPECT_EQ(load_download_list(file).records.size(), 4u);
}

TEST(TransferList, ATornAppendIsDroppedAndBadLinesAreKeptAside) {
    TempDir dir;
    const fs::path file = dir.path() / "downloads.list";
    TransferList list(file);
    ASSERT_TRUE(put(list, record("a.txt")));
    // A writer killed halfway through its append, after a line no reader knows.
    std::ofstream(file, std::ios::app) << "what\tis\tthis\n" << format_put(record("torn.txt")).substr(0, 20);
    TransferList reader(file);
    // Only a.txt is read. The unknown line counts as one skipped line and is kept aside, while the
    // torn tail is dropped without being counted. That is why skipped_lines is 1, not 2.
    EXPECT_EQ(keys(reader), std::set<Text>{key_of(record("a.txt"))});
    EXPECT_EQ(reader.skipped_lines(), 1);
    EXPECT_NE(read_file(reader.kept_aside()).find("what\tis\tthis"), std::string::npos);
    // A put after the damage must still land readable. A third reader sees both a and b, so b's
    // line was not joined onto the torn tail.
    ASSERT_TRUE(put(reader, record("b.txt")));
    TransferList third(file);
    EXPECT_EQ(keys(third), (std::set<Text>{key_of(record("a.txt")), key_of(record("b.txt"))}));
}

// Every line at once is kept as line 0 beside the numbered lines; numbers outside are damage.
TEST(TransferList, KeepsTheLineChoiceWithEveryLineAsZero) {
    TempDir dir;
    const fs::path file = dir.path() / "downloads.list";
    TransferList list(file);
    // kAllLines, 1 and 999 are each put and must each come back with that line value.
    for (const int line : {kAllLines, 1, 999}) {
        DownloadRecord r = record("line" + std::to_string(line) + ".bin");
        r.line = line;
        ASSERT_TRUE(put(list, r));
    }
    std::string bad = format_put(record("minus.bin"));
    // Turns the first tab-bounded 1 in the formatted line into -1, which the test takes as the
    // line field. That gives a negative line number, which the reader must refuse.
    bad.replace(bad.find("\t1\t"), 3, "\t-1\t");
    std::ofstream(file, std::ios::app) << bad;
    TransferList reader(file);
    ASSERT_TRUE(reader.refresh());
    for (const int line : {kAllLines, 1, 999}) {
        const auto r = reader.find(key_of(record("line" + std::to_string(line) + ".bin")));
        ASSERT_TRUE(r) << line;
        EXPECT_EQ(r->line, line);
    }
    EXPECT_FALSE(reader.find(key_of(record("minus.bin"))));
    EXPECT_EQ(reader.skipped_lines(), 1);
}

TEST(TransferList, AChangeCostsItsOwnSizeAndTheFileStaysSmall) {
    TempDir dir;
    const fs::path file = dir.path() / "downloads.list";
    TransferList list(file);
    // One change carries all 600 puts, so they cost a single write.
    ASSERT_TRUE(list.change([](const TransferList&) {
        std::vector<ListChange> many;
        for (int i = 0; i < 600; ++i) many.push_back({key_of(record(std::to_string(i))), record(std::to_string(i))});
        return many;
    }));
    // bytes_written counts what this instance wrote. The baseline leaves out the 600 puts, so only
    // the deletions are measured.
    const std::uint64_t before = list.bytes_written();
    // other reads the file before the compaction. The last check then shows that it follows the
    // rewritten file.
    TransferList other(file);
    ASSERT_TRUE(other.refresh());
    for (int i = 0; i < 100; ++i) {
        const Text gone = key_of(record(std::to_string(i)));
        ASSERT_TRUE(list.change([&](const TransferList&) { return std::vector<ListChange>{{gone, {}}}; }));
    }
    // 100 deletions in under 6400 bytes is under 64 bytes each on average. So each deletion
    // appends a short line rather than rewriting the 500 records that remain.
    EXPECT_LT(list.bytes_written() - before, 100u * 64) << "a deletion writes one short line";
    // Removing nearly all compacts the file now and then; readers follow the new file.
    for (int i = 100; i < 590; ++i) {
        const Text gone = key_of(record(std::to_string(i)));
        ASSERT_TRUE(list.change([&](const TransferList&) { return std::vector<ListChange>{{gone, {}}}; }));
    }
    EXPECT_LT(fs::file_size(file), 20u * 1024) << "compacted";
    // Records 590 to 599 remain, and other finds exactly those 10 after its refresh.
    EXPECT_EQ(keys(other).size(), 10u);
}

// A rewrite of a list larger than one write: every record reaches the new file whole.
TEST(TransferList, ARewrittenLargeListKeepsEveryRecord) {
    TempDir dir;
    const fs::path file = dir.path() / "downloads.list";
    TransferList list(file);
    std::vector<DownloadRecord> all;
    for (int i = 0; i < 8000; ++i) all.push_back(record("a-rather-long-file-name-" + std::to_string(i) + ".bin"));
    ASSERT_TRUE(list.change([&](const TransferList&) {  // the first change writes the file whole
        std::vector<ListChange> many;
        for (const DownloadRecord& r : all) many.push_back({key_of(r), r});
        return many;
    }));
    // The file must pass 512 KiB, or the rewrite would not span more than one write.
    ASSERT_GT(fs::file_size(file), 512u * 1024);
    TransferList other(file);
    ASSERT_TRUE(other.refresh());
    EXPECT_EQ(other.skipped_lines(), 0);
    ASSERT_EQ(other.size(), all.size());
    // Each record is compared whole. A record cut at a write boundary would show up as missing,
    // different or skipped.
    for (const DownloadRecord& r : all) {
        const auto read = other.find(key_of(r));
        ASSERT_TRUE(read) << r.name;
        EXPECT_EQ(*read, r);
    }
}

TEST(OwnerLockTest, AnOwnerLivesExactlyAsLongAsItsLock) {
    TempDir dir;
    std::string id;
    // watcher is a second lock in the same directory. It only answers whether other owners are
    // alive.
    OwnerLock watcher(dir.path());
    {
        OwnerLock owner(dir.path());
        id = owner.id();
        ASSERT_FALSE(id.empty());
        EXPECT_TRUE(watcher.alive(id));
        // The owner is seen alive both through another lock's alive and through the free function
        // owner_lives.
        EXPECT_TRUE(owner_lives(dir.path(), id));
    }
    // The watcher's earlier answers are cleared, so the next check is asked afresh after the
    // owner's scope has ended.
    watcher.forget_answers();
    EXPECT_FALSE(watcher.alive(id));
    // Empty, malformed and path-like ids are never reported alive.
    for (const std::string bad : {"", "../x", "not an id", "1234.abc/.."}) EXPECT_FALSE(watcher.alive(bad)) << bad;
    // A process killed with its lock held (a crash): the lock dies with it.
    const pid_t child = fork();
    if (child == 0) {
        OwnerLock owner(dir.path());
        // The child writes its id for the parent to read. pause then blocks until a signal ends
        // it, with the lock still held.
        std::ofstream(dir.path() / "child-id") << owner.id();
        pause();
        _exit(0);
    }
    ASSERT_TRUE(testing_support::wait_for([&] { return !read_file(dir.path() / "child-id").empty(); },
                                          std::chrono::seconds(10)));
    const std::string child_id = read_file(dir.path() / "child-id");
    EXPECT_TRUE(owner_lives(dir.path(), child_id));
    // SIGKILL ends the child without running OwnerLock's destructor. waitpid reaps it, so the
    // process is gone before owner_lives is asked.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(owner_lives(dir.path(), child_id));
}

}  // namespace
