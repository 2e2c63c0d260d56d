/*
 * Checks how NameBatch::allocate picks a local file name for a drive name in a folder. It cleans
 * the name, then numbers it as "name (n).ext" when it clashes with an earlier name in the same
 * batch, a file on disk, a partial file or a recorded destination, depending on the ExistingFiles
 * mode. It reports a problem instead of a name when the save folder is too long. Names go in as
 * UTF-8 through gbk and come back through utf8 for comparing. clean_file_name, numbered_name and
 * the kMaxNameBytes cut are also tested directly.
 */
#include "transfers/local_names.h"

#include "ground/safe_names.h"
#include "ground/text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using local_names::ExistingFiles;
using local_names::NameBatch;

Text gbk(const std::string& utf8) { return utf8_to_ansi(utf8); }
std::string utf8(const Text& text) { return ansi_to_utf8(text); }

// The local names (UTF-8) a batch gives drive names (UTF-8) saved into one folder.
std::vector<std::string> names_for(NameBatch& batch, const Text& folder, const std::vector<std::string>& drive) {
    std::vector<std::string> out;
    for (const std::string& name : drive) {
        const auto local = batch.allocate(folder, gbk(name));
        EXPECT_FALSE(local.problem) << name;
        out.push_back(utf8(local.name));
    }
    return out;
}

void touch(const std::filesystem::path& file, const std::string& content = "MY OWN NOTES\n") {
    std::ofstream(file, std::ios::binary) << content;
}

// Each case uses a fresh batch on an empty folder, so only clashes inside the case produce
// numbers. Both long names cut to the same 200 bytes (196 "a" + ".txt"). The second then needs "
// (1)", which leaves room for only 192 "a": 192 + 8 = 200.
TEST(LocalNames, NamesThatCleanAlikeGetNumbersInTheirOrder) {
    const std::string long_a = std::string(200, 'a') + "-first.txt";
    const std::string long_b = std::string(200, 'a') + "-second.txt";
    const std::string cut = std::string(196, 'a') + ".txt";
    const struct {
        std::vector<std::string> drive;
        std::vector<std::string> local;
    } cases[] = {
        {{"p\\q.txt", "p_q.txt"}, {"p_q.txt", "p_q (1).txt"}},
        {{"x.txt", " x.txt", "x.txt "}, {"x.txt", "x (1).txt", "x (2).txt"}},
        {{"ctl\x01" "b.txt", "ctl_b.txt"}, {"ctl_b.txt", "ctl_b (1).txt"}},
        {{long_a, long_b}, {cut, std::string(192, 'a') + " (1).txt"}},
        {{"a/b", "..", "", "   "}, {"a_b", "download", "download (1)", "download (2)"}},
        {{"same.bin", "same.bin", "same.bin"}, {"same.bin", "same (1).bin", "same (2).bin"}},
    };
    testing_support::TempDir dir;
    for (const auto& c : cases) {
        NameBatch batch;
        EXPECT_EQ(names_for(batch, gbk(dir.path().string()), c.drive), c.local);
    }
}

// None of these names clash after the round trip. Characters outside GBK keep their identity and
// do not collapse into "?" or into each other.
TEST(LocalNames, NamesOutsideGbkKeepTheirOwnNameOnDisk) {
    testing_support::TempDir dir;
    const std::vector<std::string> drive = {"😀 테스트.txt", "😀.txt", "😁.txt", "ゔ.txt", "?.txt", "𠀀", "Ü"};
    NameBatch batch;
    EXPECT_EQ(names_for(batch, gbk(dir.path().string()), drive), drive);
}

TEST(LocalNames, LongChineseFolderAndFileNamesFitTheFileSystem) {
    testing_support::TempDir dir;
    std::string chinese;
    // Doubling the size from Text to UTF-8 is why the folder and file names need cutting on disk,
    // where UTF-8 is used.
    for (int i = 0; i < 100; ++i) chinese += "长";  // 200 bytes of Text, 300 of UTF-8
    const std::filesystem::path folder = dir.path() / utf8(safe_folder_name(gbk(chinese)));
    ASSERT_TRUE(std::filesystem::create_directory(folder)) << folder.filename().string().size();
    const auto local = NameBatch().allocate(gbk(folder.string()), gbk(chinese + ".txt"));
    ASSERT_FALSE(local.problem);
    // The test writes the longest suffixed file beside the destination, so the cut must leave room
    // for ".tarrow-part.aria2" too.
    touch(utf8(local.destination) + ".tarrow-part.aria2");  // the longest file the engine puts beside it
    EXPECT_TRUE(std::filesystem::exists(utf8(local.destination) + ".tarrow-part.aria2"));
}

TEST(LocalNames, CleansCharactersNotBytes) {
    // 0x81 0x5C is one GBK character: its second byte is not a separator.
    EXPECT_EQ(local_names::clean_file_name("\x81\x5C.txt"), "\x81\x5C.txt");
    EXPECT_EQ(local_names::clean_file_name("a\x81\x5C\\b"), "a\x81\x5C_b");
    // A lead byte before "/" or a control character starts no character: U+FFFD, and the
    // byte after it is cleaned as itself.
    const Text replacement = "\x84\x31\xA4\x37";
    EXPECT_EQ(local_names::clean_file_name("a\x81/b\x81\nc"), "a" + replacement + "_b" + replacement + "_c");
    EXPECT_EQ(safe_folder_name("\x81/.."), replacement + "_..");
}

TEST(LocalNames, CutsLongNamesAtACharacterBoundaryKeepingTheExtension) {
    std::string wide;
    // Each character is 3 bytes of UTF-8, so a cut at a character boundary lands at most 3 bytes
    // under kMaxNameBytes. For ".tar.gz" only the last extension, ".gz", is sure to survive.
    for (int i = 0; i < 120; ++i) wide += "测";  // 360 bytes of UTF-8
    for (const std::string ext : {".txt", ".tar.gz", ""}) {
        const Text clean = local_names::clean_file_name(gbk(wide + ext));
        for (const Text& name : {clean, local_names::numbered_name(clean, 12)}) {
            const std::string u = utf8(name);
            EXPECT_LE(u.size(), local_names::kMaxNameBytes);
            EXPECT_GE(u.size(), local_names::kMaxNameBytes - 3);
            EXPECT_EQ(gbk(u), name) << "cut inside a character";
            const std::string tail = ext == ".tar.gz" ? ".gz" : ext;
            EXPECT_EQ(u.substr(u.size() - tail.size()), tail);
        }
    }
}

// In the default mode, files on disk count even when they are a partial file
// ("a.bin.tarrow-part"), a folder or a dangling link. Both readme names on disk push readme to
// "(2)". The recorded key, built with a trailing slash, still matches allocations in the bare
// folder.
TEST(LocalNames, NeverTakesTheUsersFileAPartialFileOrARecordsDestination) {
    testing_support::TempDir dir;
    const Text folder = gbk(dir.path().string());
    touch(dir.path() / "readme.txt");
    touch(dir.path() / "readme (1).txt");
    touch(dir.path() / "a.bin.tarrow-part");
    std::filesystem::create_directory(dir.path() / "sub");
    std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "link.txt");  // dangling
    const Text recorded = local_names::destination_key(folder + "/", gbk("r.iso"));

    NameBatch keep({recorded});
    EXPECT_EQ(names_for(keep, folder, {"readme.txt", "a.bin", "r.iso", "sub", "link.txt", "new.txt"}),
              (std::vector<std::string>{"readme (2).txt", "a (1).bin", "r (1).iso", "sub (1)", "link (1).txt",
                                        "new.txt"}));

    // Only the first request for an existing name takes it unnumbered. The second "readme.txt" now
    // clashes with the batch's own name and skips the user's "(1)".
    NameBatch replace({recorded}, ExistingFiles::replace);
    const auto first = replace.allocate(folder, gbk("readme.txt"));
    EXPECT_EQ(utf8(first.name), "readme.txt");
    EXPECT_FALSE(first.numbered);
    // Only the wanted name is replaced: the next copy of the batch still avoids the user's files.
    EXPECT_EQ(names_for(replace, folder, {"readme.txt", "a.bin", "r.iso"}),
              (std::vector<std::string>{"readme (2).txt", "a (1).bin", "r (1).iso"}));

    // A daemon's folder is on its own machine: only the list and the batch count.
    NameBatch daemon({recorded}, ExistingFiles::elsewhere);
    // Disk files are ignored here, but the recorded r.iso and the batch's first r.iso still force
    // "(1)" and "(2)".
    EXPECT_EQ(names_for(daemon, folder, {"readme.txt", "a.bin", "r.iso", "r.iso"}),
              (std::vector<std::string>{"readme.txt", "a.bin", "r (1).iso", "r (2).iso"}));

    // wanted keeps the key of the cleaned name that was asked for, while destination is the
    // numbered one actually given.
    const auto numbered = NameBatch().allocate(folder, gbk("readme.txt"));
    EXPECT_TRUE(numbered.numbered);
    EXPECT_EQ(numbered.wanted, local_names::destination_key(folder, gbk("readme.txt")));
    EXPECT_EQ(numbered.destination, local_names::destination_key(folder, gbk("readme (2).txt")));
}

TEST(LocalNames, RefusesASaveFolderTheEngineCannotHoldNamingIt) {
    // A leading slash plus 258 characters is the 259 that still fit; one more is refused. The
    // problem text names the folder, and an empty folder is refused as well.
    const std::string fits = "/" + std::string(258, 'd');  // 259 characters
    EXPECT_FALSE(local_names::save_path_problem(gbk(fits), "a.txt"));
    const std::string too_long = fits + "e";
    const auto refused = NameBatch().allocate(gbk(too_long), "a.txt");
    ASSERT_TRUE(refused.problem);
    EXPECT_NE(refused.problem->find(gbk(too_long)), Text::npos);
    EXPECT_TRUE(refused.name.empty());
    EXPECT_TRUE(local_names::save_path_problem("", "a.txt"));
    // Characters beyond the BMP take two units each: 130 of them do not fit.
    std::string emoji = "/";
    // 1 + 130×2 = 261 units, past the 259 that fit, though it is only 131 characters.
    for (int i = 0; i < 130; ++i) emoji += "😀";
    EXPECT_TRUE(local_names::save_path_problem(gbk(emoji), "a.txt"));
}

}  // namespace
