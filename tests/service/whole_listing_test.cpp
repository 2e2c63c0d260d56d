// Every page of a folder, entries with kind, size and time, and a selection expanded into
// files with their sub-folders, against fakedrive; and the page reader on bad answers.

#include "fakedrive/fake_drive.h"
#include "fakedrive/sample_drive.h"
#include "ground/text.h"
#include "platform/system/cookie_store.h"
#include "service/download_lines.h"
#include "service/drive_listing.h"
#include "service/selection_files.h"
#include "service/service_config.h"
#include "support/endless_server.h"
#include "support/session_cookie.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>

namespace {

using testing_support::TempDir;
namespace fs = std::filesystem;

// Same conversion as elsewhere: expected drive paths are compared in the encoding utf8_to_ansi
// gives.
Text gbk(const char* utf8) { return utf8_to_ansi(utf8); }

// The suite builds its own tree and signs in once; token_ is shared by every test, and the tests
// that pass no progress callback expect complete listings.
class WholeListing : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home_ = std::make_unique<TempDir>();
        const fs::path root = home_->path() / "drive";
        fs::create_directories(root / "many");
        // 250 files at 100 a page make pages of 100, 100 and 50, so the short third page is what
        // ends the listing.
        for (int i = 0; i < 250; ++i) {
            ASSERT_TRUE(fakedrive::write_pattern_file(root / "many" / ("f" + std::to_string(i) + ".txt"), 10, i));
        }
        fs::create_directories(root / "hundred");
        // Exactly 100 files fill one page, so only an empty second page can end this listing.
        for (int i = 0; i < 100; ++i) {
            ASSERT_TRUE(fakedrive::write_pattern_file(root / "hundred" / ("h" + std::to_string(i)), 1, i));
        }
        // A tree: /tree/a.bin, /tree/子/b.bin, /tree/子/深/c.bin, /tree/empty/, and a hostile name.
        fs::create_directories(root / "tree" / fs::path(u8"子") / fs::path(u8"深"));
        fs::create_directories(root / "tree" / "empty");
        // A folder named with spaces around two dots must stay an ordinary path part in listings
        // and in the sub-folder chain, never resolved to a parent.
        fs::create_directories(root / "tree" / " .. ");
        ASSERT_TRUE(fakedrive::write_pattern_file(root / "tree" / "a.bin", 1000, 1));
        ASSERT_TRUE(fakedrive::write_pattern_file(root / "tree" / fs::path(u8"子") / "b.bin", 2000, 2));
        ASSERT_TRUE(fakedrive::write_pattern_file(root / "tree" / fs::path(u8"子") / fs::path(u8"深") / "c.bin", 3, 3));
        ASSERT_TRUE(fakedrive::write_pattern_file(root / "tree" / " .. " / "d.bin", 4, 4));
        ASSERT_TRUE(fakedrive::write_pattern_file(root / "loose.txt", 5, 5));
        fakedrive::Options options;
        options.root = root;
        drive_ = std::make_unique<fakedrive::FakeDrive>(options);
        ASSERT_NE(drive_->start(), 0);
        platform::CookieStore::shared().open(home_->path() / "cookies.txt");
        // Signing in after the cookie store is opened keeps the session cookie in the suite's
        // file.
        token_ = testing_support::sign_in_with_session_cookie(*drive_);
    }
    static void TearDownTestSuite() {
        drive_.reset();
        home_.reset();
    }
    void SetUp() override { config_.api_base = config_.pcs_base = drive_->base_url(); }

    // Paths are written in UTF-8 and go through gbk() and url_encode before the fetch, as the
    // client expects them.
    FolderListing list(const char* utf8_path, const ListingProgress& progress = {}) {
        return fetch_whole_listing(config_, token_, url_encode(gbk(utf8_path), false, true), progress);
    }

    static inline std::unique_ptr<TempDir> home_;
    static inline std::unique_ptr<fakedrive::FakeDrive> drive_;
    static inline Text token_;
    ServiceConfig config_;
};

TEST_F(WholeListing, EveryPageUntilAShortOne) {
    // The request log holds every request the suite has made, so only those after this size count
    // for this listing.
    const std::size_t log_before = drive_->request_log().size();
    const FolderListing many = list("/many");
    EXPECT_TRUE(many.complete);
    EXPECT_EQ(many.pages, 3);
    ASSERT_EQ(many.entries.size(), 250u);
    std::set<Text> names;
    for (const DriveEntry& e : many.entries) {
        names.insert(e.path);
        EXPECT_FALSE(e.is_dir);
        EXPECT_EQ(e.size, 10);
        EXPECT_GT(e.mtime, 1600000000);
    }
    EXPECT_EQ(names.size(), 250u) << "no entry twice, none left out";
    const auto log = drive_->request_log();
    // Exactly three requests for three pages, the first asking for page 1 and the last for page 3:
    // one request per page, in order.
    ASSERT_EQ(log.size() - log_before, 3u);
    EXPECT_NE(log[log_before].find("&page=1&"), std::string::npos);
    EXPECT_NE(log[log_before + 2].find("&page=3&"), std::string::npos);

    // Exactly a page's worth: the empty next page ends it.
    const FolderListing hundred = list("/hundred");
    EXPECT_TRUE(hundred.complete);
    EXPECT_EQ(hundred.pages, 2);
    EXPECT_EQ(hundred.entries.size(), 100u);
}

TEST_F(WholeListing, FirstPageAddressIsTheOneListingAddress) {
    // Page 1 gives the very address listing_url gives, and page 3 differs from it only in the page
    // parameter.
    EXPECT_EQ(listing_page_url(config_, "T", "%2F", 1), listing_url(config_, "T", "%2F"));
    const Text third = listing_page_url(config_, "T", "%2F", 3);
    EXPECT_EQ(gbk::replace_all(third, "&page=3&", "&page=1&"), listing_url(config_, "T", "%2F"));
}

TEST_F(WholeListing, KindsAndAStoppedOrRefusedListing) {
    const FolderListing tree = list("/tree");
    ASSERT_TRUE(tree.complete);
    int folders = 0;
    for (const DriveEntry& e : tree.entries) folders += e.is_dir;
    // /tree lists only its own level: a.bin plus three folders (子, empty and the spaced one), four
    // entries in all.
    EXPECT_EQ(folders, 3);
    EXPECT_EQ(tree.entries.size(), 4u);

    // A progress callback that answers false after the first page stops the listing there: 100
    // entries kept and complete left false.
    const FolderListing stopped = list("/many", [](const FolderListing&) { return false; });
    EXPECT_FALSE(stopped.complete);
    EXPECT_EQ(stopped.entries.size(), 100u);

    const FolderListing missing = list("/no such folder");
    EXPECT_FALSE(missing.complete);
    // A missing folder and a wrong token each leave complete false, with the drive's error number
    // kept in error.
    EXPECT_EQ(missing.error, -9);
    const FolderListing refused = fetch_whole_listing(config_, "wrong token", "%2F");
    EXPECT_FALSE(refused.complete);
    EXPECT_EQ(refused.error, -6);
}

TEST_F(WholeListing, SelectionBecomesFilesWithTheirSubFolders) {
    const FolderListing root = list("/");
    std::vector<DriveEntry> selection;
    for (const DriveEntry& e : root.entries) {
        if (e.path == "/tree" || e.path == "/loose.txt") selection.push_back(e);
    }
    ASSERT_EQ(selection.size(), 2u);
    // Each selected folder is listed down through its sub-folders, and each file carries the chain
    // of folder names from the selection down, e.g. /tree/子/深/c.bin gives tree, 子, 深; a loose file
    // has none, and the empty folder adds nothing.
    const SelectionFiles found = expand_selection(config_, token_, selection);
    EXPECT_TRUE(found.unlisted_folders.empty());
    EXPECT_FALSE(found.stopped);
    std::map<Text, std::vector<Text>> by_path;
    for (const FileToFetch& f : found.files) by_path[f.drive_path] = f.sub_folders;
    const std::map<Text, std::vector<Text>> expected = {
        {"/loose.txt", {}},
        {"/tree/a.bin", {"tree"}},
        {gbk("/tree/子/b.bin"), {"tree", gbk("子")}},
        {gbk("/tree/子/深/c.bin"), {"tree", gbk("子"), gbk("深")}},
        {"/tree/ .. /d.bin", {"tree", " .. "}},
    };
    EXPECT_EQ(by_path, expected);
    for (const FileToFetch& f : found.files) {
        if (f.drive_path == "/tree/a.bin") {
            // The size from the listing travels with each file to fetch.
            EXPECT_EQ(f.size, 1000);
        }
    }

    int calls = 0;
    // The callback answers true on its first call (calls becomes 1) and false on its second, so
    // expansion stops part way, with stopped set and fewer than the five files.
    const SelectionFiles cut = expand_selection(config_, token_, selection, [&] { return ++calls < 2; });
    EXPECT_TRUE(cut.stopped);
    EXPECT_LT(cut.files.size(), 5u);
}

TEST_F(WholeListing, AnUnlistableFolderIsNamedNotSkippedSilently) {
    DriveEntry gone;
    gone.path = "/vanished";
    gone.is_dir = true;
    // A folder that cannot be listed is reported by its path in unlisted_folders and adds no
    // files.
    const SelectionFiles found = expand_selection(config_, token_, {gone});
    EXPECT_TRUE(found.files.empty());
    EXPECT_EQ(found.unlisted_folders, std::vector<Text>{"/vanished"});
}

// A listing page that never ends is refused once it passes 16 MiB, with a message, and
// what came of it is not read as a page.
TEST(EndlessAnswers, AListingPageIsRefusedAtItsLimitWithBoundedMemory) {
    // The head opens a list and the piece repeats one entry forever, so the answer is a JSON
    // prefix that never closes.
    testing_support::EndlessServer server("{\"errno\":0,\"list\":[",
                                          "{\"path\":\"/a\",\"isdir\":0,\"size\":1,\"server_mtime\":1},");
    ServiceConfig config;
    config.api_base = server.url("");
    // peak_memory is the process's high-water mark, so the rise over this reading bounds what the
    // refused page could take; memory_bound widens it under AddressSanitizer.
    const std::size_t peak_before = testing_support::peak_memory();
    const auto start = std::chrono::steady_clock::now();
    const FolderListing listing = fetch_whole_listing(config, "T", "%2F");
    EXPECT_FALSE(listing.complete);
    EXPECT_TRUE(listing.entries.empty());
    EXPECT_NE(listing.failure.find("16 MiB"), Text::npos) << listing.failure;
    // 16u << 20 is 16,777,216 bytes: the refusal comes only once the limit is reached, and before
    // 64 MiB has been sent.
    EXPECT_GE(server.bytes_sent(), 16u << 20);
    EXPECT_LT(server.bytes_sent(), 64u << 20) << "read on long after the limit";
    EXPECT_LT(testing_support::peak_memory() - peak_before, testing_support::memory_bound(64u << 20));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

    // The address answer of a file the same way.
    config.pcs_base = server.url("");
    // locate_download reads from pcs_base, and its answer is refused the same way, with the
    // message in answer.
    const DownloadLines lines = locate_download(config, "/a.bin");
    EXPECT_TRUE(lines.urls.empty());
    EXPECT_NE(lines.answer.find("16 MiB"), Text::npos) << lines.answer.substr(0, 200);
}

TEST(ListingPageReader, ReadsEntriesAndRejectsMalformedAnswers) {
    // The first entry carries a nested extra member to skip, the second a surrogate pair and a
    // size beyond 32 bits, the third no path, and the last element is not an object.
    const ListingPage good = read_listing_page(
        "{\"errno\":0,\"list\":[{\"server_filename\":\"x\",\"isdir\":1,\"size\":0,\"path\":\"\\/a \\\"q\\\"\","
        "\"server_mtime\":1700000000,\"extra\":{\"n\":[1,2,{\"m\":null}]}},"
        "{\"path\":\"\\u6587\\ud83d\\ude00\",\"isdir\":0,\"size\":12345678901,\"server_mtime\":1},"
        "{\"isdir\":0},7],\"request_id\":1}");
    ASSERT_TRUE(good.ok);
    ASSERT_EQ(good.entries.size(), 2u) << "an entry without a path and a non-object are left out";
    EXPECT_EQ(good.entries[0].path, "/a \"q\"");
    EXPECT_TRUE(good.entries[0].is_dir);
    EXPECT_EQ(good.entries[0].mtime, 1700000000);
    EXPECT_EQ(good.entries[1].path.substr(0, 2), gbk("文"));
    EXPECT_EQ(good.entries[1].size, 12345678901);

    // Trailing text, a bad escape, a trailing comma, a nonzero errno with a list, no list at all
    // and a hundred thousand open brackets must each give no page and no entries.
    for (const Text& bad : std::vector<Text>{
             "", "not json", "{\"list\":[{\"path\":\"/a\",", "<html>error</html>", "[1,2,3]",
             "{\"errno\":0,\"list\":[{\"path\":\"/a\"}]} trailing", "{\"errno\":0,\"list\":[{\"path\":\"/a\\q\"}]}",
             "{\"errno\":0,\"list\":[{\"path\":\"/a\"},]}", "{\"errno\":-6,\"list\":[{\"path\":\"/a\"}]}",
             "{\"errno\":0}", Text(100000, '[')}) {
        const ListingPage page = read_listing_page(bad);
        EXPECT_FALSE(page.ok) << bad.substr(0, 60);
        EXPECT_TRUE(page.entries.empty()) << bad.substr(0, 60);
    }
    // Even without a list, a refused page keeps the errno in error.
    EXPECT_EQ(read_listing_page("{\"errno\":-9,\"request_id\":1}").error, -9);
}

TEST(ListingPageReader, RefusesNumbersItCannotStoreAndKeepsNamesWhole) {
    // Builds a page with one entry, path /a plus the given member.
    const auto page_with = [](const std::string& member) {
        return read_listing_page("{\"errno\":0,\"list\":[{\"path\":\"/a\"," + member + "}]}");
    };
    // Refused are magnitudes no integer holds, a negative size, 9223372036854775808 (one past the
    // largest int64), an mtime below the smallest int64, and a size written as a string.
    for (const char* member : {"\"size\":1e30", "\"size\":-1e30", "\"size\":1e400", "\"size\":-1",
                               "\"size\":9223372036854775808", "\"server_mtime\":-9.3e18",
                               "\"size\":\"99999999999999999999\""}) {
        EXPECT_FALSE(page_with(member).ok) << member;
    }
    EXPECT_FALSE(read_listing_page("{\"errno\":1e30,\"list\":[]}").ok);
    // 9007199254740992 is 2^53 and is kept exactly; 1.5e3 is a whole number in exponent form, read
    // as 1500.
    const ListingPage fits = page_with("\"size\":9007199254740992,\"server_mtime\":1.5e3");
    ASSERT_TRUE(fits.ok);
    EXPECT_EQ(fits.entries[0].size, 9007199254740992);
    EXPECT_EQ(fits.entries[0].mtime, 1500);

    // A surrogate pair, raw UTF-8 bytes in place of an escape, a Latin letter and a real question
    // mark must all come back unchanged through ansi_to_utf8.
    const ListingPage names = read_listing_page(
        "{\"errno\":0,\"list\":[{\"path\":\"/\\ud83d\\ude00 \\ud14c\\uc2a4\\ud2b8.txt\"},"
        "{\"path\":\"/\xF0\xA0\x80\x80\"},{\"path\":\"/\u00dc\"},{\"path\":\"/?.txt\"}]}");
    ASSERT_TRUE(names.ok);
    std::vector<std::string> utf8;
    for (const DriveEntry& e : names.entries) utf8.push_back(ansi_to_utf8(e.path));
    EXPECT_EQ(utf8, (std::vector<std::string>{"/😀 테스트.txt", "/𠀀", "/Ü", "/?.txt"}));
}

}  // namespace
