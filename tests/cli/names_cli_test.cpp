// Names as real drives have them, through tarrow-cli as a user runs it: names outside GBK
// list, show and save under their own name, byte for byte; names holding control
// characters never reach the terminal raw.

#include "cli/cli_process.h"
#include "cli/progress_line.h"
#include "cli/terminal_text.h"
#include "fakedrive/fake_drive.h"
#include "fakedrive/sample_drive.h"
#include "platform/system/cookie_store.h"
#include "support/endless_server.h"
#include "support/temp_dir.h"

#include <memory>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace {

using testing_support::CliProcess;
using testing_support::CliRun;
using testing_support::read_file;
using testing_support::TempDir;
namespace fs = std::filesystem;

fs::path u8(const std::string& utf8) { return fs::path(reinterpret_cast<const char8_t*>(utf8.c_str())); }

// A name outside GBK of every kind: emoji (beyond the BMP), Korean, kana GBK lacks, CJK
// beyond the BMP, Latin with diacritics, and a real "?" that a lossy code page would make
// of all of them.
const std::vector<std::string> kWorldNames = {"😀 테스트.txt", "😀.txt", "😁.txt", "ゔ.txt", "?.txt", "𠀀", "Ü"};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The name column of `ls` lines.
std::set<std::string> listed_names(const std::string& out) {
    std::set<std::string> names;
    for (const std::string& line : lines_of(out)) names.insert(line.substr(line.rfind("  ") + 2));
    return names;
}

class CliNames : public ::testing::Test {
protected:
    static std::vector<std::string> alike_names() {
        return {"p\\q.txt", "p_q.txt", "x.txt", " x.txt", "x.txt ", "ctl\x01" "b.txt", "ctl_b.txt",
                std::string(200, 'L') + "-first.txt", std::string(200, 'L') + "-second.txt"};
    }

    static void SetUpTestSuite() {
        drive_dir_ = std::make_unique<TempDir>();
        const fs::path root = drive_dir_->path();
        fs::create_directories(root / u8("国际"));
        int seed = 1;
        for (const std::string& name : kWorldNames) {
            ASSERT_TRUE(fakedrive::write_pattern_file(root / u8("国际") / u8(name), 1000 + seed, seed));
            ++seed;
        }
        // Names that clean alike, or cut alike: every one must arrive as a file of its own.
        fs::create_directories(root / "alike");
        for (const std::string& name : alike_names()) {
            ASSERT_TRUE(fakedrive::write_pattern_file(root / "alike" / name, 100 + seed, seed));
            ++seed;
        }
        fs::create_directories(root / "hostile");
        ASSERT_TRUE(fakedrive::write_pattern_file(root / "hostile" / "\x1b[31mred.txt", 10, 20));
        ASSERT_TRUE(fakedrive::write_pattern_file(root / "hostile" / "two\nlines.txt", 11, 21));
        fakedrive::Options options;
        options.root = root;
        drive_ = std::make_unique<fakedrive::FakeDrive>(options);
        ASSERT_NE(drive_->start(), 0);
    }

    static void TearDownTestSuite() {
        drive_.reset();
        drive_dir_.reset();
    }

    void SetUp() override {
        fs::create_directories(home_.path() / "data" / "tarrow");
        fs::create_directories(home_.path() / "config");
        platform::CookieStore& store = platform::CookieStore::shared();
        store.open(home_.path() / "data" / "tarrow" / "cookies.txt");
        platform::Cookie cookie;
        cookie.domain = "127.0.0.1";
        cookie.name = "BDUSS";
        cookie.value = drive_->issue_session();
        cookie.http_only = true;
        cookie.expires = 2145916800;
        store.set(cookie);
        store.close();
    }

    CliRun run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
        const fs::path output = home_.path() / "runs" / std::to_string(++runs_);
        fs::create_directories(output);
        env.emplace("LC_ALL", "C.UTF-8");  // the outcome lines are matched in English
        env.emplace("XDG_DATA_HOME", (home_.path() / "data").string());
        env.emplace("XDG_CONFIG_HOME", (home_.path() / "config").string());
        env.emplace("TARROW_HOME_URL", drive_->base_url() + "/");
        env.emplace("TARROW_API_BASE", drive_->base_url());
        env.emplace("TARROW_PCS_BASE", drive_->base_url());
        return CliProcess(TARROW_CLI, args, env, output).wait();
    }

    fs::path downloads() const { return home_.path() / "downloads"; }

    static inline std::unique_ptr<TempDir> drive_dir_;
    static inline std::unique_ptr<fakedrive::FakeDrive> drive_;
    TempDir home_;
    int runs_ = 0;
};

TEST_F(CliNames, NamesOutsideGbkListUnderTheirOwnNames) {
    const CliRun ls = run({"ls", "/国际"});
    ASSERT_EQ(ls.status, 0) << ls.err;
    EXPECT_EQ(listed_names(ls.out), std::set<std::string>(kWorldNames.begin(), kWorldNames.end())) << ls.out;

    const CliRun json = run({"ls", "/国际", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(lines_of(json.out).size(), kWorldNames.size());
    for (const std::string& name : kWorldNames) {
        EXPECT_NE(json.out.find("{\"path\":\"/国际/" + name + "\",\"name\":\"" + name + "\""), std::string::npos)
            << name << "\n" << json.out;
    }
}

TEST_F(CliNames, NamesOutsideGbkDownloadUnderTheirOwnNamesByteForByte) {
    for (const std::string& name : kWorldNames) {
        const CliRun get = run({"get", "/国际/" + name, "-d", downloads().string()});
        ASSERT_EQ(get.status, 0) << name << "\n" << get.out << get.err;
        EXPECT_EQ(read_file(downloads() / u8(name)), read_file(drive_dir_->path() / u8("国际") / u8(name))) << name;
        EXPECT_NE(get.out.find(name), std::string::npos) << "the progress line names it: " << get.out;
    }
    std::set<std::string> saved;
    for (const auto& entry : fs::directory_iterator(downloads())) {
        const auto name = entry.path().filename().u8string();
        saved.insert(std::string(name.begin(), name.end()));
    }
    EXPECT_EQ(saved, std::set<std::string>(kWorldNames.begin(), kWorldNames.end()));
}

// A folder whose names clean or cut alike, into a folder holding the user's own file of one
// of those names: every drive file arrives, byte for byte, and the user's file stays.
TEST_F(CliNames, NamesThatCleanAlikeEachGetAFileAndTheUsersFileStays) {
    fs::create_directories(downloads() / "alike");
    std::ofstream(downloads() / "alike" / "x.txt") << "MY OWN NOTES\n";
    const CliRun get = run({"get", "/alike", "-d", downloads().string()});
    ASSERT_EQ(get.status, 0) << get.out << get.err;
    EXPECT_EQ(read_file(downloads() / "alike" / "x.txt"), "MY OWN NOTES\n");
    // Every drive file's bytes are on disk once, each in a file of its own.
    std::multiset<std::string> want, have;
    for (const std::string& name : alike_names()) want.insert(read_file(drive_dir_->path() / "alike" / name));
    for (const auto& entry : fs::directory_iterator(downloads() / "alike")) {
        if (entry.path().filename() != "x.txt") have.insert(read_file(entry.path()));
    }
    EXPECT_EQ(have, want);
    EXPECT_TRUE(fs::exists(downloads() / "alike" / "p_q (1).txt"));
    EXPECT_TRUE(fs::exists(downloads() / "alike" / "x (3).txt")) << "x.txt is the user's: three copies after it";
    EXPECT_NE(get.out.find(std::to_string(alike_names().size()) + " file(s) complete"), std::string::npos) << get.out;
}

TEST_F(CliNames, ControlCharactersOfNamesAreShownEscaped) {
    const CliRun ls = run({"ls", "/hostile"});
    ASSERT_EQ(ls.status, 0) << ls.err;
    EXPECT_EQ(ls.out.find('\x1b'), std::string::npos) << "an escape sequence reached the terminal";
    EXPECT_EQ(listed_names(ls.out), (std::set<std::string>{"\\x1b[31mred.txt", "two\\nlines.txt"})) << ls.out;

    // JSON escapes on its own: the names stay exact there.
    const CliRun json = run({"ls", "/hostile", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(lines_of(json.out).size(), 2u);
    EXPECT_NE(json.out.find("\"name\":\"two\\u000alines.txt\""), std::string::npos) << json.out;
    EXPECT_EQ(json.out.find('\x1b'), std::string::npos);

    // Saved under its plain local name, and the progress line shows that name.
    const CliRun get = run({"get", "/hostile/\x1b[31mred.txt", "-d", downloads().string()});
    ASSERT_EQ(get.status, 0) << get.out << get.err;
    EXPECT_EQ(get.out.find('\x1b'), std::string::npos) << "the progress line named it raw";
    EXPECT_NE(get.out.find("_[31mred.txt"), std::string::npos) << get.out;
    EXPECT_TRUE(fs::exists(downloads() / "_[31mred.txt"));

    // Messages name drive paths escaped too.
    const CliRun missing = run({"get", "/hostile/\x1b[2Jgone.txt", "-d", downloads().string()});
    EXPECT_NE(missing.status, 0);
    EXPECT_EQ(missing.err.find('\x1b'), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("get /hostile/\\x1b[2Jgone.txt: "), std::string::npos) << missing.err;
}

// A listing that never ends: refused with a message once it passes the limit, where it
// once ran the process out of memory.
TEST_F(CliNames, AnEndlessListingIsRefusedWithAMessage) {
    testing_support::EndlessServer server("{\"errno\":0,\"list\":[", "{\"path\":\"/a\",\"isdir\":0,\"size\":1},");
    const CliRun ls = run({"ls", "/"}, {{"TARROW_API_BASE", server.url("")}});
    EXPECT_EQ(ls.status, 1);
    EXPECT_EQ(ls.err, "tarrow-cli: ls /: the answer passed 16 MiB and was refused\n");
    EXPECT_TRUE(ls.out.empty());
}

TEST(TerminalText, EscapesWhatATerminalWouldActOn) {
    const struct {
        std::string name, shown;
    } cases[] = {
        {"\x1b]0;title\x07\x1b[2J", "\\x1b]0;title\\x07\\x1b[2J"},
        {"a\nb\rc\td\x7f", "a\\nb\\rc\\td\\x7f"},
        {"\xc2\x9b" "31m", "\\u009b31m"},                 // the one-character CSI of C1
        {"evil\xe2\x80\xaetxt.exe", "evil\\u202etxt.exe"},  // right-to-left override
        {"bad\xff\xe4\xb8", "bad\\xff\\xe4\\xb8"},          // not UTF-8
        {"中文 😀 Ü p\\q.txt", "中文 😀 Ü p\\q.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(terminal_text(c.name), c.shown) << c.shown;
    ProgressSnapshot line;
    line.name = "a\x1b[1mb";
    EXPECT_EQ(progress_text(line, 40).find('\x1b'), std::string::npos);
}

}  // namespace
