// The first format of the download list's file on real files (round trip, damage, atomic
// writes), the safe sub-folder names, and the queue's limit from the settings.

#include "ground/safe_names.h"
#include "ground/text.h"
#include "platform/system/settings.h"
#include "support/temp_dir.h"
#include "transfers/download_list_file.h"
#include "transfers/download_queue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace {

using testing_support::read_file;
using testing_support::TempDir;
namespace fs = std::filesystem;

// Turns a UTF-8 literal into the program's Text form, so that expected drive paths and names
// compare like for like with what the loader returns.
Text gbk(const char* utf8) { return utf8_to_ansi(utf8); }

// Binary mode keeps every byte as given, so the CR LF line and the invalid bytes reach the loader
// unchanged.
void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// The fields are the drive path, the name, the local folder, a number and the paused flag. The
// second record's tab, backslash, newline and carriage return are the characters the
// one-line-per-record format must escape.
std::vector<DownloadRecord> sample_records() {
    return {
        {gbk("/文档/报告 2026.pdf"), gbk("报告 2026.pdf"), gbk("/home/u/下载"), 3, false},
        {"/odd\tname\\with\nbreaks\r", "odd\tname\\with\nbreaks\r", "/tmp/a b", 1, true},
    };
}

// The save must succeed even though the "data/tarrow" folders do not exist yet.
TEST(DownloadListFile, RoundTripsEveryFieldAndWritesPrivately) {
    TempDir dir;
    const fs::path file = dir.path() / "data" / "tarrow" / "downloads.list";
    ASSERT_TRUE(save_download_list(file, sample_records()));
    const std::string text = read_file(file);
    EXPECT_EQ(text.rfind("tarrow-downloads 1\n", 0), 0u);
    EXPECT_NE(text.find("报告 2026.pdf"), std::string::npos) << "UTF-8 on disk";
    // Header plus two records gives 3. An unescaped newline in the second record would make it 4.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << "one line per record";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const LoadedDownloads loaded = load_download_list(file);
    EXPECT_EQ(loaded.records, sample_records());
    EXPECT_EQ(loaded.skipped_lines, 0);
    EXPECT_TRUE(loaded.kept_aside.empty());
    EXPECT_FALSE(fs::exists(file.string() + ".bad"));
}

// Of the twelve lines after the two good records, the nine bad ones and the one cut short are
// counted as skipped (10). The blank line is neither skipped nor a record, and the CR LF line is
// read. That gives 2 + 1 = 3 records.
TEST(DownloadListFile, BadLinesAreSkippedGoodOnesKeptAndTheFileKeptAside) {
    TempDir dir;
    const fs::path file = dir.path() / "downloads.list";
    const std::string good = format_download_list(sample_records());
    const std::string damaged = good +
                                "run\t2\t/a\tb\n"                       // a field missing
                                "walk\t2\t/a\tb\t/f\n"                  // unknown state
                                "run\t0\t/a\tb\t/f\n"                   // line out of range
                                "run\t2x\t/a\tb\t/f\n"                  // not a number
                                "run\t2\trelative\tb\t/f\n"             // not a drive path
                                "run\t2\t/a\t\t/f\n"                    // no name
                                "run\t2\t/a\tb\\q\t/f\n"                // unknown escape
                                "run\t2\t/a\t\xff\xfe\t/f\n"            // not UTF-8
                                "run\t2\t/a\tb\t/f\textra\n"            // a field too many
                                "\n"
                                "paused\t7\t/last\tlast\t/f\r\n"        // CR LF is fine
                                "run\t1\t/cut\tcu";                     // cut short: a field missing
    write(file, damaged);
    const LoadedDownloads loaded = load_download_list(file);
    ASSERT_EQ(loaded.records.size(), 3u);
    EXPECT_EQ(loaded.records[0], sample_records()[0]);
    EXPECT_EQ(loaded.records[2].drive_path, "/last");
    EXPECT_TRUE(loaded.records[2].paused);
    EXPECT_EQ(loaded.skipped_lines, 10);
    // kept_aside is the path of a copy holding the damaged text unchanged, not a filtered version
    // of it.
    EXPECT_EQ(read_file(loaded.kept_aside), damaged);

    // An unknown header version, NUL bytes and text with no header all yield no records, yet the
    // whole file is still kept aside.
    for (const std::string& not_a_list : {std::string("tarrow-downloads 2\nrun\t1\t/a\tb\t/f\n"), std::string("\0\0\0", 3),
                                          std::string("garbage")}) {
        write(file, not_a_list);
        const LoadedDownloads none = load_download_list(file);
        EXPECT_TRUE(none.records.empty());
        EXPECT_EQ(read_file(none.kept_aside), not_a_list);
    }
    // A file that does not exist simply gives an empty list.
    EXPECT_TRUE(load_download_list(dir.path() / "missing.list").records.empty());
}

// Daemon records carry two more fields after the folder: the backend and the task id. A daemon
// record may have an empty folder, and it still round-trips.
TEST(DownloadListFile, DaemonRecordsKeepTheirBackendAndTaskId) {
    TempDir dir;
    const fs::path file = dir.path() / "downloads.list";
    DownloadRecord handed{gbk("/文档/a.bin"), "a.bin", "/srv/media/sub", 2, true};
    handed.backend = DownloadBackend::daemon;
    handed.gid = "2089b05ecca3d829";
    DownloadRecord not_yet{"/b.bin", "b.bin", "", 1, false};  // the daemon's own folder, not handed over yet
    not_yet.backend = DownloadBackend::daemon;
    const std::vector<DownloadRecord> records = {sample_records()[0], handed, not_yet};
    ASSERT_TRUE(save_download_list(file, records));
    EXPECT_NE(read_file(file).find("\taria2\t2089b05ecca3d829\n"), std::string::npos);
    EXPECT_EQ(load_download_list(file).records, records);

    // Each of these four lines breaks a daemon-field rule, so nothing loads and all four are
    // counted.
    const std::string damaged = "tarrow-downloads 1\n"
                                "run\t1\t/a\tb\t/f\taria2\tnot-a-gid\n"          // a bad id
                                "run\t1\t/a\tb\t/f\tcurl\t2089b05ecca3d829\n"    // unknown backend
                                "run\t1\t/a\tb\t\n"                               // a local record needs its folder
                                "run\t1\t/a\tb\t/f\taria2\n";                    // the id's field missing
    write(file, damaged);
    const LoadedDownloads loaded = load_download_list(file);
    EXPECT_TRUE(loaded.records.empty());
    EXPECT_EQ(loaded.skipped_lines, 4);
}

// Dot-only, empty and blank names become "_", while "..." is kept. Separators and control bytes
// each become "_", but a GBK character is one unit even when its second byte is a backslash.
TEST(SafeNames, DriveNamesNeverLeaveTheSaveFolder) {
    struct Case {
        Text name, safe;
    } cases[] = {
        {"plain", "plain"},
        {"..", "_"},
        {".", "_"},
        {"", "_"},
        {"   ", "_"},
        {" .. ", "_"},
        {"a/../b", "a_.._b"},
        {"a\\b", "a_b"},
        {"tab\there\x01\x7f", "tab_here__"},
        {gbk("文件夹"), gbk("文件夹")},
        {"\x95\x5c", "\x95\x5c"},  // a GBK character whose second byte is "\": one character, kept
        {"...", "..."},
    };
    for (const Case& c : cases) EXPECT_EQ(safe_folder_name(c.name), c.safe) << c.name;
    // 151 bytes plus 30 two-byte characters is 211 bytes. 151 + 25×2 = 201 would pass the 200
    // limit, so the cut keeps 24 characters: 151 + 48 = 199.
    const Text long_name = Text(151, 'x') + gbk("长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长");
    const Text cut = safe_folder_name(long_name);
    EXPECT_LE(cut.size(), 200u);
    EXPECT_EQ(cut.size(), 199u) << "cut before the character that does not fit, never inside one";
    // Each part is cleaned on its own and then joined with "/", so "c/d" stays one part, "c_d".
    // download_folder adds no second slash after "/save/" or "/".
    EXPECT_EQ(safe_relative_folder({"a", "..", "c/d"}), "a/_/c_d");
    EXPECT_EQ(safe_relative_folder({}), "");
    EXPECT_EQ(download_folder("/save/", {"..", "x"}), "/save/_/x");
    EXPECT_EQ(download_folder("/save", {}), "/save");
    EXPECT_EQ(download_folder("/", {"a"}), "/a");
}

// With no setting the limit is 3. Of the values tried, 1, 5 and 16 are kept, while 0, 17, -2, "2x"
// and the empty string all fall back to 3.
TEST(DownloadQueue, TheLimitComesFromTheSettings) {
    TempDir dir;
    platform::Settings settings(dir.path() / "settings.conf");
    EXPECT_EQ(max_downloads(settings), 3);
    for (const auto& [value, n] : std::vector<std::pair<std::string, int>>{
             {"5", 5}, {"1", 1}, {"16", 16}, {"0", 3}, {"17", 3}, {"-2", 3}, {"2x", 3}, {"", 3}}) {
        ASSERT_TRUE(settings.set(kMaxDownloadsSetting, value));
        EXPECT_EQ(max_downloads(settings), n) << value;
    }
}

}  // namespace
