// tarrow-cli as a user runs it: a process against fakedrive, with its own home folders
// and the sign-in cookie the windows would have left.

#include "cli/cli_process.h"
#include "cli/progress_line.h"
#include "cli/transfer_session.h"
#include "fakedrive/fake_drive.h"
#include "fakedrive/sample_drive.h"
#include "platform/system/cookie_store.h"
#include "platform/system/settings.h"
#include "remote/aria2_client.h"
#include "remote/aria2_daemon.h"
#include "remote/daemon_settings.h"
#include "support/temp_dir.h"

#include <memory>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using testing_support::CliProcess;
using testing_support::CliRun;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::wait_for;
namespace fs = std::filesystem;

// Builds the path from char8_t, so the bytes are read as UTF-8 whatever the test's locale; this
// keeps the Chinese names intact.
fs::path u8(const char* utf8) { return fs::path(reinterpret_cast<const char8_t*>(utf8)); }

// getline splits at '\n' only. "a\nb\n" gives two lines with no empty third one, and a '\r' stays
// inside its line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The relative path and bytes of every file below `root`.
std::map<std::string, std::string> files_below(const fs::path& root) {
    // Keys are paths relative to root, so two trees compare equal when they hold the same files
    // with the same bytes; folders, empty ones included, add no entry.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = read_file(entry.path());
    }
    return files;
}

// One fake drive serves the whole suite and is built once. Each test gets a fresh home_ with its
// own data, config and runs folders, and a newly issued sign-in. The CLI always runs as a separate
// process whose XDG folders point into that home and whose service addresses point at the fake
// drive.
class Cli : public ::testing::Test {
protected:
    // Adds fixtures to the sample drive: a folder of 250 files for the paging test, a tree with
    // files at three depths plus an empty folder, two large files for slowed downloads, and two
    // x.bin of different sizes in a and b for name clashes.
    static void SetUpTestSuite() {
        drive_dir_ = std::make_unique<TempDir>();
        const fs::path root = drive_dir_->path();
        ASSERT_TRUE(fakedrive::make_sample_drive(root));
        fs::create_directories(root / "many");
        // %03d gives f000.txt to f249.txt, and each file holds its own number as text.
        for (int i = 0; i < 250; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "f%03d.txt", i);
            std::ofstream(root / "many" / name) << i;
        }
        fs::create_directories(root / "tree" / "sub" / u8("深层"));
        fs::create_directories(root / "tree" / "empty");
        fakedrive::write_pattern_file(root / "tree" / "a.txt", 1000, 11);
        fakedrive::write_pattern_file(root / "tree" / "sub" / "b.bin", 300000, 12);
        fakedrive::write_pattern_file(root / "tree" / "sub" / u8("深层") / u8("名字 c.txt"), 10, 13);
        // 4u << 20 is 4 MiB and 8u << 20 is 8 MiB. That is large enough that a trickled download
        // can still be stopped midway.
        fakedrive::write_pattern_file(root / "slow.bin", 4u << 20, 14);
        fakedrive::write_pattern_file(root / "slower.bin", 8u << 20, 15);
        fs::create_directories(root / "a");
        fs::create_directories(root / "b");
        fakedrive::write_pattern_file(root / "a" / "x.bin", 5000, 16);
        fakedrive::write_pattern_file(root / "b" / "x.bin", 7000, 17);
        fakedrive::Options options;
        options.root = root;
        drive_ = std::make_unique<fakedrive::FakeDrive>(options);
        // A return of 0 from start() is taken as failure to serve.
        ASSERT_NE(drive_->start(), 0);
    }

    // The drive is stopped before the folder it serves is removed, the reverse of the order they
    // were made.
    static void TearDownTestSuite() {
        drive_.reset();
        drive_dir_.reset();
    }

    // A session is issued freshly for every test, so a test that stores a stale cookie or signs in
    // elsewhere leaves the next test signed in as usual.
    void SetUp() override {
        fs::create_directories(data_home() / "tarrow");
        fs::create_directories(home_.path() / "config");
        fs::create_directories(home_.path() / "runs");
        sign_in(drive_->issue_session());
    }

    fs::path data_home() const { return home_.path() / "data"; }
    fs::path downloads() const { return home_.path() / "downloads"; }

    // All three service variables point at the fake drive; only the home URL ends in '/'.
    std::map<std::string, std::string> environment() const {
        return {{"XDG_DATA_HOME", data_home().string()},
                {"XDG_CONFIG_HOME", (home_.path() / "config").string()},
                {"TARROW_HOME_URL", drive_->base_url() + "/"},
                {"TARROW_API_BASE", drive_->base_url()},
                {"TARROW_PCS_BASE", drive_->base_url()},
                // The messages in English whatever the test's own locale; a test may choose another.
                {"LC_ALL", "C.UTF-8"}};
    }

    // The session cookie as the windows keep it after signing in.
    void sign_in(const std::string& session) const {
        // The cookie goes to data_home()/tarrow/cookies.txt through the shared CookieStore. That
        // is the file the CLI is pointed at through XDG_DATA_HOME.
        platform::CookieStore& store = platform::CookieStore::shared();
        store.open(data_home() / "tarrow" / "cookies.txt");
        platform::Cookie cookie;
        // The loopback address the fake drive is reached at, the same host the cookie-file test
        // names.
        cookie.domain = "127.0.0.1";
        cookie.name = "BDUSS";
        cookie.value = session;
        cookie.http_only = true;
        cookie.expires = 2145916800;
        store.set(cookie);
        store.close();
    }

    std::unique_ptr<CliProcess> start(const std::vector<std::string>& args,
                                      std::map<std::string, std::string> env = {}) {
        // Each process gets its own numbered folder (runs/1, runs/2, …), so a later process's
        // stdout never overwrites an earlier one's while both are still read.
        const fs::path output = home_.path() / "runs" / std::to_string(++runs_);
        fs::create_directories(output);
        // emplace never replaces, so a key the caller passed wins over the default. For example, a
        // test's LC_ALL of zh_CN.UTF-8 stays instead of C.UTF-8.
        for (const auto& [name, value] : environment()) env.emplace(name, value);
        return std::make_unique<CliProcess>(TARROW_CLI, args, env, output);
    }

    // Blocks until the process ends or wait's 60-second default passes. The CliProcess is
    // destroyed at the end of the statement, after wait has already reaped the child.
    CliRun run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
        return start(args, std::move(env))->wait();
    }

    // Reads the reference bytes straight from the served folder, to compare downloads with.
    static std::string drive_file(const char* utf8) { return read_file(drive_dir_->path() / u8(utf8)); }

    static inline std::unique_ptr<TempDir> drive_dir_;
    static inline std::unique_ptr<fakedrive::FakeDrive> drive_;
    TempDir home_;
    int runs_ = 0;
};

TEST_F(Cli, ListsTheSampleDriveWithKindSizeAndTime) {
    const CliRun ls = run({"ls"});
    ASSERT_EQ(ls.status, 0) << ls.err;
    std::set<std::string> names;
    // A name is whatever follows the last double space in a line. Names with single spaces, such
    // as "my files/", survive because only the last "  " counts.
    for (const std::string& line : lines_of(ls.out)) names.insert(line.substr(line.rfind("  ") + 2));
    EXPECT_EQ(names, (std::set<std::string>{"文档/", "照片/", "空文件夹/", "my files/", "readme.txt", "big.bin",
                                            "many/", "tree/", "slow.bin", "slower.bin", "a/", "b/"}));
    // A file shows its size and a time; a folder a dash.
    EXPECT_NE(ls.out.find("         300  readme.txt\n"), std::string::npos) << ls.out;
    // A folder's size column is a dash, right-aligned in the same width as the sizes.
    EXPECT_NE(ls.out.find("           -  my files/\n"), std::string::npos) << ls.out;
    // rfind(prefix, 0) returns 0 only when the text starts with prefix; these tests use it as a
    // starts-with check throughout.
    EXPECT_EQ(ls.out.rfind("20", 0), 0u) << "a time first";

    const CliRun json = run({"ls", "/文档/", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("{\"path\":\"/文档/报告 2026.pdf\",\"name\":\"报告 2026.pdf\",\"folder\":false,"
                            "\"size\":2097152,\"time\":"),
              std::string::npos)
        << json.out;
    // --json prints one object per line, so the line count is the number of entries in /文档/.
    EXPECT_EQ(lines_of(json.out).size(), 2u);
}

TEST_F(Cli, ListsEveryPageOfALargeFolder) {
    const CliRun ls = run({"ls", "many"});
    ASSERT_EQ(ls.status, 0) << ls.err;
    std::set<std::string> names;
    for (const std::string& line : lines_of(ls.out)) names.insert(line.substr(line.rfind("  ") + 2));
    // The names go into a set, so a name repeated across pages would count once and leave the
    // total short of 250.
    EXPECT_EQ(names.size(), 250u);
    EXPECT_EQ(names.count("f000.txt") + names.count("f123.txt") + names.count("f249.txt"), 3u);

    const CliRun json = run({"ls", "/many", "--json"});
    const auto lines = lines_of(json.out);
    // The JSON form is counted as lines, so here a duplicate or a lost page would change the
    // count.
    ASSERT_EQ(lines.size(), 250u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind("{\"path\":\"/many/f", 0), 0u) << line;
        EXPECT_NE(line.find("\"folder\":false"), std::string::npos) << line;
    }
}

TEST_F(Cli, GetsAFileByteForByteWithPlainProgressLines) {
    const CliRun get = run({"get", "/文档/报告 2026.pdf", "-d", downloads().string()});
    ASSERT_EQ(get.status, 0) << get.out << get.err;
    EXPECT_EQ(read_file(downloads() / u8("报告 2026.pdf")), drive_file("文档/报告 2026.pdf"));
    // The .tarrow-part name must be gone once the file is complete.
    EXPECT_FALSE(fs::exists(downloads() / u8("报告 2026.pdf.tarrow-part")));
    // Not a terminal: whole lines, no carriage returns or escape sequences.
    EXPECT_EQ(get.out.find('\r'), std::string::npos);
    EXPECT_EQ(get.out.find('\x1b'), std::string::npos);
    // The name, then the bytes fetched and the total, both 2.00MB at the end of a 2 MiB file.
    EXPECT_NE(get.out.find("报告 2026.pdf     2.00MB     2.00MB"), std::string::npos) << get.out;
    EXPECT_NE(get.out.find("100.0%"), std::string::npos) << get.out;
    EXPECT_NE(get.out.find("  done\n"), std::string::npos) << get.out;
    // Complete files leave the download list.
    EXPECT_EQ(run({"queue"}).out, "the download list is empty\n");
}

TEST_F(Cli, GetsAFolderTreeWithItsSubFolders) {
    // Named twice: fetched once.
    const CliRun get = run({"get", "/tree", "tree/", "-d", downloads().string()});
    ASSERT_EQ(get.status, 0) << get.out << get.err;
    std::map<std::string, std::string> want;
    // Prefixed with tree/ because the folder itself is created under -d.
    for (const auto& [rel, bytes] : files_below(drive_dir_->path() / "tree")) want["tree/" + rel] = bytes;
    // The empty folder adds no entry, which leaves three files.
    EXPECT_EQ(want.size(), 3u);
    EXPECT_EQ(files_below(downloads()), want);
    EXPECT_NE(get.out.find("3 file(s) complete"), std::string::npos) << get.out;
}

// `get --rpc`: the same road as the windows' "远程 aria2", with a real aria2c on loopback.
TEST_F(Cli, GetWithRpcPutsTheTreeOnTheDaemonAndNamesWhatStopsIt) {
    const std::string secret = "cli-daemon-secret";
    remote_testing::Aria2Daemon daemon(secret);
    // start is given a probe that reports the daemon ready once a version call with the secret
    // succeeds within 1 s.
    ASSERT_TRUE(daemon.start([&](const std::string& address) {
        return remote::Aria2Client(address, secret, 1s).version().ok();
    })) << "aria2c did not start";
    const fs::path there = daemon.folder() / "into";
    const CliRun get = run({"get", "/tree", "--rpc", daemon.address(), "--secret", secret, "-d", there.string()});
    ASSERT_EQ(get.status, 0) << get.out << get.err;
    std::map<std::string, std::string> want;
    for (const auto& [rel, bytes] : files_below(drive_dir_->path() / "tree")) want["tree/" + rel] = bytes;
    EXPECT_EQ(files_below(there), want);
    // Either downloads was never made or it is empty: the files went only to the daemon's folder.
    EXPECT_TRUE(!fs::exists(downloads()) || fs::is_empty(downloads())) << "nothing on this machine";
    EXPECT_NE(get.out.find("3 file(s) complete on the aria2 daemon"), std::string::npos) << get.out;
    EXPECT_NE(get.out.find("b.bin"), std::string::npos) << "a progress line per file: " << get.out;
    EXPECT_EQ(run({"queue"}).out, "the download list is empty\n");

    // The secret kept by the windows' settings is used when none is given.
    platform::Settings settings(home_.path() / "config" / "tarrow" / "settings.conf");
    // Writes the address and secret into the settings file under the test's XDG_CONFIG_HOME. The
    // next run passes no --secret and must still succeed.
    ASSERT_TRUE(remote::save_daemon_settings(settings, {daemon.address(), secret, {}}));
    const CliRun kept = run({"get", "/readme.txt", "--rpc", daemon.address(), "-d", there.string()});
    ASSERT_EQ(kept.status, 0) << kept.out << kept.err;
    EXPECT_EQ(read_file(there / "readme.txt"), drive_file("readme.txt"));

    const CliRun wrong = run({"get", "/readme.txt", "--rpc", daemon.address(), "--secret", "not-it", "-d", "/x"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("refused the secret (Unauthorized)"), std::string::npos) << wrong.err;
    // The wrong secret must appear in neither stream, not even inside the refusal.
    EXPECT_EQ((wrong.out + wrong.err).find("not-it"), std::string::npos) << "the secret is never printed";

    const CliRun no_folder = run({"get", "/tree", "--rpc", daemon.address()});
    // 64 is the usage exit code throughout these tests; --rpc without -d is a usage mistake.
    EXPECT_EQ(no_folder.status, 64) << no_folder.err;
    EXPECT_NE(no_folder.err.find("only with -d"), std::string::npos) << no_folder.err;

    // Once stopped, the daemon's address refuses connections, which the CLI must report as such.
    daemon.stop();
    const CliRun stopped = run({"get", "/readme.txt", "--rpc", daemon.address(), "-d", there.string()});
    EXPECT_EQ(stopped.status, 1);
    EXPECT_NE(stopped.err.find("cannot connect"), std::string::npos) << stopped.err;
}

// Another front-end pausing the daemon's task ends the terminal's wait with a message.
TEST_F(Cli, ADaemonTaskPausedElsewhereEndsTheWait) {
    const std::string secret = "paused-elsewhere";
    remote_testing::Aria2Daemon daemon(secret);
    ASSERT_TRUE(daemon.start([&](const std::string& address) {
        return remote::Aria2Client(address, secret, 1s).version().ok();
    })) << "aria2c did not start";
    // 64 KiB/s over an 8 MiB file takes about 128 s, so the task is still running when it is
    // paused from outside.
    drive_->faults().trickle_rate = 64 * 1024;
    auto get = start({"get", "/slower.bin", "--rpc", daemon.address(), "--secret", secret, "-d",
                      (daemon.folder() / "into").string()});
    std::string gid;
    ASSERT_TRUE(wait_for([&] {
        const std::string listed = run({"queue", "--json"}).out;
        // The gid is taken as the 16 characters after "gid":". at + 23 is the 7-character key
        // prefix plus those 16, so a shorter output returns false and the wait tries again.
        const std::size_t at = listed.find("\"gid\":\"");
        if (at == std::string::npos || listed.size() < at + 23) return false;
        gid = listed.substr(at + 7, 16);
        return true;
    }, 30s));
    // A separate client with its own connection stands for the other front-end.
    remote::Aria2Client other(daemon.address(), secret, 2s);
    ASSERT_TRUE(other.pause(gid).ok());
    const CliRun ended = get->wait(30s);
    // The drive's fault settings are shared by the whole suite, so the slow rate is reset as soon
    // as the process has ended.
    drive_->faults().trickle_rate = 0;
    EXPECT_EQ(ended.status, 1) << ended.out << ended.err;
    EXPECT_NE(ended.out.find("paused on the aria2 daemon by another program"), std::string::npos) << ended.out;
    // Kept in the list, paused, with the daemon's task id: continued later where the daemon has it.
    const std::string listed = run({"queue", "--json"}).out;
    EXPECT_NE(listed.find("\"paused\":true"), std::string::npos) << listed;
    EXPECT_NE(listed.find(gid), std::string::npos) << listed;
    EXPECT_NE(listed.find("\"line\":1,"), std::string::npos) << "a daemon gets one line unless told otherwise: " << listed;
}

// Ctrl-C while the service keeps an address request waiting: the program ends within a
// second, and the download stays listed, paused.
TEST_F(Cli, CtrlCDuringAnAddressRequestStopsAtOnce) {
    // The socket listens but never accepts. The CLI's connection completes in the kernel's queue,
    // yet its request is never answered, so the address request hangs.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is 0 here, so the kernel picks a free one; getsockname reads it back.
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(silent, 8), 0);
    socklen_t len = sizeof addr;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string locating = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    // Only the PCS base points at the silent socket, so the run still gets as far as printing how
    // many files it will download.
    auto get = start({"get", "/readme.txt", "-d", downloads().string()}, {{"TARROW_PCS_BASE", locating}});
    ASSERT_TRUE(wait_for([&] { return get->out_so_far().find("file(s) to download") != std::string::npos; }, 30s));
    ASSERT_TRUE(wait_for([&] {
        pollfd p{silent, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;  // the address request has come
    }, 30s));
    // Gives the hanging request a moment to be fully in flight before the signal.
    std::this_thread::sleep_for(200ms);
    const auto asked = std::chrono::steady_clock::now();
    get->signal(SIGINT);
    const CliRun stopped = get->wait(10s);
    // Measured from the signal, not from the start: stopping must take under a second even while
    // the request hangs.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    ::close(silent);
    // 130 is 128 + SIGINT (2), the way CliRun reports a signal's end.
    EXPECT_EQ(stopped.status, 130) << stopped.out << stopped.err;
    EXPECT_NE(run({"queue"}).out.find("paused   all lines  /readme.txt"), std::string::npos);
}

TEST_F(Cli, TheDaemonSecretFromAFileOrTheEnvironmentAndAWarningOnTheCommandLine) {
    const std::string secret = "file-secret";
    remote_testing::Aria2Daemon daemon(secret);
    ASSERT_TRUE(daemon.start([&](const std::string& address) {
        return remote::Aria2Client(address, secret, 1s).version().ok();
    })) << "aria2c did not start";
    const fs::path there = daemon.folder() / "into";
    const fs::path file = home_.path() / "secret";
    // The file ends in "\r\n", so the secret read from it must be stripped of the line end to
    // match the daemon's.
    std::ofstream(file) << secret << "\r\n";
    // Owner-only permissions, so no case below warns about the file.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        const char* warning;  // nullptr: none
    } cases[] = {
        {{"--secret-file", file.string()}, {{"TARROW_RPC_SECRET", "not-it"}}, nullptr},
        {{}, {{"TARROW_RPC_SECRET", secret}}, nullptr},
        {{"--secret", secret}, {}, "can be read by every user of this machine (ps)"},
    };
    // In the first case the file wins over a wrong TARROW_RPC_SECRET, in the second the
    // environment alone is used, and in the third --secret on the command line must warn.
    int k = 0;
    for (const Case& c : cases) {
        // Each case downloads into its own folder 1, 2, 3, so no case finds the copy from the case
        // before.
        const std::string into = (there / std::to_string(++k)).string();
        std::vector<std::string> args = {"get", "/readme.txt", "--rpc", daemon.address(), "-d", into};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun get = run(args, c.env);
        EXPECT_EQ(get.status, 0) << get.out << get.err;
        // The error stream holds "warning" exactly when the case expects one.
        EXPECT_EQ(get.err.find("warning") == std::string::npos, c.warning == nullptr) << get.err;
        if (c.warning != nullptr) {
            EXPECT_NE(get.err.find(c.warning), std::string::npos) << get.err;
        }
        // The daemon is on loopback, so no case may warn about an unencrypted connection.
        EXPECT_EQ(get.err.find("unencrypted"), std::string::npos) << "the daemon is on this machine: " << get.err;
    }

    // perm_options::add grants group and others read on top of the owner bits, which must bring a
    // warning that names the file.
    fs::permissions(file, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
    EXPECT_NE(run({"get", "/readme.txt", "--rpc", daemon.address(), "-d", (there / "last").string(), "--secret-file",
                   file.string()})
                  .err.find("other users can read " + file.string()),
              std::string::npos);
    const CliRun missing = run({"get", "/readme.txt", "--rpc", daemon.address(), "--secret-file", "/nonexistent/s"});
    EXPECT_EQ(missing.status, 64);
    EXPECT_NE(missing.err.find("cannot read the secret file /nonexistent/s"), std::string::npos) << missing.err;
    // Giving both --secret and --secret-file is a usage mistake, exit 64.
    const CliRun both = run({"get", "/readme.txt", "--rpc", daemon.address(), "--secret", "x", "--secret-file", "y"});
    EXPECT_EQ(both.status, 64) << "one or the other";
}

TEST_F(Cli, SpeaksChineseWhereTheLocaleIsChineseAndEnglishElsewhere) {
    const TempDir empty;
    struct Case {
        const char *lc_all, *lc_messages, *lang;
        bool chinese;
    } cases[] = {
        {"", "", "zh_CN.UTF-8", true},
        {"", "", "zh_TW.UTF-8", true},
        {"", "zh_CN.UTF-8", "en_US.UTF-8", true},  // LC_MESSAGES before LANG
        {"zh_CN.UTF-8", "en_US.UTF-8", "C", true},  // LC_ALL before both
        {"en_US.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", false},
        {"", "", "de_DE.UTF-8", false},
        {"C", "", "zh_CN.UTF-8", false},
        {"", "", "", false},
    };
    for (const Case& c : cases) {
        // An empty value still sets the variable, to nothing, and the cases expect that to count
        // as unset. LANGUAGE asks for Chinese in every case, yet the English cases show that it
        // does not decide. The empty XDG_DATA_HOME leaves ls without a sign-in.
        const std::map<std::string, std::string> env = {
            {"LC_ALL", c.lc_all}, {"LC_MESSAGES", c.lc_messages}, {"LANG", c.lang}, {"LANGUAGE", "zh_CN:en"},
            {"XDG_DATA_HOME", empty.path().string()}};
        // Labels a failing case as LC_ALL/LC_MESSAGES/LANG.
        const std::string where = std::string(c.lc_all) + "/" + c.lc_messages + "/" + c.lang;
        const CliRun help = run({"--help"}, env);
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.find("列出网盘文件夹") != std::string::npos, c.chinese) << where << "\n" << help.out;
        EXPECT_EQ(help.out.find("List a drive folder") != std::string::npos, !c.chinese) << where;
        const CliRun ls = run({"ls"}, env);
        // 2 is the not-signed-in exit code.
        EXPECT_EQ(ls.status, 2);
        // The Chinese message uses a full-width colon and full-width parentheses, so each language
        // has its own exact prefix.
        EXPECT_EQ(ls.err.rfind(c.chinese ? "tarrow-cli：未登录：请运行 `tarrow-cli login`（窗口）"
                                         : "tarrow-cli: not signed in: run `tarrow-cli login` (a window)",
                               0),
                  0u)
            << where << ": " << ls.err;
    }
}

// What CLI11 itself finds wrong with a command line is said in the messages' language too,
// naming what is wrong, with the usage exit code.
TEST_F(Cli, CommandLineMistakesAreSaidInTheMessagesLanguage) {
    const struct {
        std::vector<std::string> args;
        const char *english, *chinese;
    } cases[] = {
        {{}, "a command is needed: ls, get, resume, queue or login", "缺少命令：ls、get、resume、queue 或 login"},
        {{"get"}, "PATH is missing", "缺少 PATH"},
        {{"ls", "/a", "/b"}, "not expected here: /b", "此处不应有：/b"},
        {{"get", "/a", "--rpc"}, "--rpc needs a value", "--rpc 需要一个值"},
        {{"get", "/a", "--line", "0"}, "--line: ", "--line: 应为 all 或 1 到 999 的线路号，而不是 0"},
    };
    for (const auto& c : cases) {
        for (const bool chinese : {false, true}) {
            // C or zh_CN.UTF-8 replaces the fixture's C.UTF-8, because start only adds defaults
            // that are missing.
            const CliRun r = run(c.args, {{"LC_ALL", chinese ? "zh_CN.UTF-8" : "C"}});
            const std::string expected = (chinese ? "tarrow-cli：" : "tarrow-cli: ") + std::string(chinese ? c.chinese : c.english);
            EXPECT_EQ(r.status, 64) << expected;
            EXPECT_EQ(r.err.rfind(expected, 0), 0u) << r.err;
        }
    }
}

// A download's own lines are Chinese too, not only the help and the errors.
TEST_F(Cli, GetAndQueueSpeakChinese) {
    const std::map<std::string, std::string> chinese = {{"LC_ALL", "zh_CN.UTF-8"}};
    const CliRun get = run({"get", "/a/x.bin", "-d", downloads().string()}, chinese);
    ASSERT_EQ(get.status, 0) << get.out << get.err;
    const CliRun again = run({"get", "/a/x.bin", "-d", downloads().string()}, chinese);
    const CliRun queue = run({"queue"}, chinese);
    // Each pair is an output and a text it must contain. again is a second get of the same file,
    // which finds it already there.
    for (const auto& [out, text] : {std::pair{get.out, "1 个文件要下载\n"}, {get.out, "  完成\n"},
                                    {get.out, "1 个文件下载完成\n"}, {again.out, "：已存在且大小相同；不再下载\n"},
                                    {queue.out, "下载列表是空的\n"}}) {
        EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    }
}

TEST_F(Cli, CtrlCPausesAndResumeFinishesTheFile) {
    drive_->faults().trickle_rate = 512 * 1024;  // slow enough to stop midway
    // file_bytes counts across the whole suite, so progress is measured from this snapshot.
    const std::uint64_t start_bytes = drive_->stats().file_bytes;
    auto get = start({"get", "/slow.bin", "-d", downloads().string()});
    // 1u << 18 is 256 KiB, half a second at 512 KiB/s, out of the 8 s the 4 MiB file would take:
    // midway.
    ASSERT_TRUE(wait_for([&] { return drive_->stats().file_bytes - start_bytes > (1u << 18); }, 30s));
    get->signal(SIGINT);
    const CliRun paused = get->wait(30s);
    drive_->faults().trickle_rate = 0;
    EXPECT_EQ(paused.status, 130) << paused.out << paused.err;
    EXPECT_NE(paused.out.find("  paused\n"), std::string::npos) << paused.out;
    // The .aria2 file beside the partial file must be kept for resume to continue from.
    EXPECT_TRUE(fs::exists(downloads() / "slow.bin.tarrow-part.aria2")) << "the resume state is saved";
    EXPECT_FALSE(fs::exists(downloads() / "slow.bin"));
    const CliRun queue = run({"queue"});
    EXPECT_NE(queue.out.find("paused   all lines  /slow.bin -> " + (downloads() / "slow.bin").string()),
              std::string::npos)
        << queue.out;

    drive_->expire_links();  // the addresses of the first run are gone: resume asks anew
    const CliRun resume = run({"resume"});
    ASSERT_EQ(resume.status, 0) << resume.out << resume.err;
    EXPECT_EQ(read_file(downloads() / "slow.bin"), drive_file("slow.bin"));
    // Its first line already counts what the paused run had fetched.
    const std::string first = resume.out.substr(0, resume.out.find('\n'));
    // A run that started over would show 0.0% on its first progress line.
    EXPECT_EQ(first.find("  0.0%"), std::string::npos) << "continued, not started over: " << first;
    EXPECT_EQ(run({"queue"}).out, "the download list is empty\n");
}

// Two drive files with one name into one folder: both kept, the second numbered.
TEST_F(Cli, TwoFilesOfOneNameIntoOneFolderKeepBoth) {
    const CliRun get = run({"get", "/a/x.bin", "/b/x.bin", "-d", downloads().string()});
    ASSERT_EQ(get.status, 0) << get.out << get.err;
    EXPECT_EQ(read_file(downloads() / "x.bin"), drive_file("a/x.bin"));
    // The second file of the name gets " (1)" before the extension.
    EXPECT_EQ(read_file(downloads() / "x (1).bin"), drive_file("b/x.bin"));
    EXPECT_NE(get.out.find("2 file(s) complete"), std::string::npos) << get.out;

    // Again: both are there with their sizes, and nothing is fetched or numbered anew.
    const CliRun again = run({"get", "/a/x.bin", "/b/x.bin", "-d", downloads().string()});
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_NE(again.out.find("x.bin: already there with the same size"), std::string::npos) << again.out;
    // An x (2).bin would mean the second run did not recognise its own numbered copy.
    EXPECT_FALSE(fs::exists(downloads() / "x (2).bin"));

    // The user's own file of that name is never overwritten: the download is numbered.
    fs::create_directories(downloads() / "mine");
    // 12 bytes against the drive file's 5000, so this file is not taken for the download.
    std::ofstream(downloads() / "mine" / "x.bin") << "MY OWN NOTES";
    const CliRun beside = run({"get", "/a/x.bin", "-d", (downloads() / "mine").string()});
    ASSERT_EQ(beside.status, 0) << beside.out << beside.err;
    EXPECT_EQ(read_file(downloads() / "mine" / "x.bin"), "MY OWN NOTES");
    EXPECT_EQ(read_file(downloads() / "mine" / "x (1).bin"), drive_file("a/x.bin"));
}

// --overwrite replaces the user's file on purpose, only once the new one is complete; two
// drive files of one name still never overwrite each other.
TEST_F(Cli, OverwriteReplacesTheFileOnlyWhenTheNewOneIsComplete) {
    fs::create_directories(downloads());
    std::ofstream(downloads() / "slow.bin") << "MY OWN NOTES";
    drive_->faults().trickle_rate = 512 * 1024;
    const std::uint64_t start_bytes = drive_->stats().file_bytes;
    auto get = start({"get", "/slow.bin", "--overwrite", "-d", downloads().string()});
    // 256 KiB fetched: the download is under way, and the user's file must still be intact.
    ASSERT_TRUE(wait_for([&] { return drive_->stats().file_bytes - start_bytes > (1u << 18); }, 30s));
    EXPECT_EQ(read_file(downloads() / "slow.bin"), "MY OWN NOTES") << "untouched while the new one downloads";
    // Full speed from here, so the rest finishes within the wait.
    drive_->faults().trickle_rate = 0;
    const CliRun replaced = get->wait(60s);
    ASSERT_EQ(replaced.status, 0) << replaced.out << replaced.err;
    EXPECT_EQ(read_file(downloads() / "slow.bin"), drive_file("slow.bin"));
    // Replaced, not numbered.
    EXPECT_FALSE(fs::exists(downloads() / "slow (1).bin"));

    // A file of the drive file's size is fetched again too; the batch's second x.bin is numbered.
    std::ofstream(downloads() / "x.bin") << std::string(drive_file("a/x.bin").size(), '#');
    const CliRun both = run({"get", "/a/x.bin", "/b/x.bin", "--overwrite", "-d", downloads().string()});
    ASSERT_EQ(both.status, 0) << both.out << both.err;
    EXPECT_EQ(read_file(downloads() / "x.bin"), drive_file("a/x.bin"));
    EXPECT_EQ(read_file(downloads() / "x (1).bin"), drive_file("b/x.bin"));

    // A folder of the name cannot be replaced: the download is numbered beside it.
    fs::create_directories(downloads() / "folder" / "x.bin");
    const CliRun beside = run({"get", "/a/x.bin", "--overwrite", "-d", (downloads() / "folder").string()});
    ASSERT_EQ(beside.status, 0) << beside.out << beside.err;
    EXPECT_TRUE(fs::is_directory(downloads() / "folder" / "x.bin"));
    EXPECT_EQ(read_file(downloads() / "folder" / "x (1).bin"), drive_file("a/x.bin"));

    // The daemon's folder is not this machine's: the two do not go together.
    EXPECT_EQ(run({"get", "/a/x.bin", "--overwrite", "--rpc", "http://127.0.0.1:1/jsonrpc"}).status, 64);
}

// Two programs on one list: neither loses the other's records, a download runs in one of
// them only, a kill -9 hands it to the other, and nothing finished comes back.
TEST_F(Cli, TwoProgramsShareTheListAndAKilledOneHandsItsDownloadOver) {
    // 256 KiB/s gives the 8 MiB file about 32 s, long enough for the other two programs to start
    // and meet it.
    drive_->faults().trickle_rate = 256 * 1024;
    const std::uint64_t start_bytes = drive_->stats().file_bytes;
    auto first = start({"get", "/slower.bin", "-d", downloads().string()});
    // 1u << 17 is 128 KiB: the first program is already downloading when the others start.
    ASSERT_TRUE(wait_for([&] { return drive_->stats().file_bytes - start_bytes > (1u << 17); }, 30s));
    // second asks for the same drive file into another folder, which makes a separate record, plus
    // slow.bin. third asks for exactly what first is fetching.
    auto second = start({"get", "/slower.bin", "/slow.bin", "-d", (downloads() / "other").string()});
    auto third = start({"get", "/slower.bin", "-d", downloads().string()});
    ASSERT_TRUE(wait_for([&] { return third->out_so_far().find("another program is downloading it") != std::string::npos; }, 30s))
        << third->out_so_far();
    // Every record of all three is in the list while they run, whoever reads it.
    const std::string listed = run({"queue", "--json"}).out;
    // first's slower.bin plus second's two files makes three records; third adds none, since its
    // download is the one first holds.
    EXPECT_EQ(lines_of(listed).size(), 3u) << listed;
    EXPECT_NE(listed.find("\"file\":\"" + (downloads() / "slower.bin").string() + "\",\"line\":0,\"paused\":false,"
                          "\"started\":true,\"running\":true"),
              std::string::npos)
        << listed;

    // SIGKILL cannot be caught, so first gets no chance to hand its download over; third must take
    // it on its own.
    first->signal(SIGKILL);
    EXPECT_EQ(first->wait(10s).status, 128 + SIGKILL);
    drive_->faults().trickle_rate = 0;
    const CliRun took_over = third->wait(60s);
    ASSERT_EQ(took_over.status, 0) << took_over.out << took_over.err;
    EXPECT_NE(took_over.out.find("1 file(s) complete"), std::string::npos) << took_over.out;
    EXPECT_EQ(read_file(downloads() / "slower.bin"), drive_file("slower.bin"));
    const CliRun other = second->wait(60s);
    ASSERT_EQ(other.status, 0) << other.out << other.err;
    EXPECT_EQ(read_file(downloads() / "other" / "slower.bin"), drive_file("slower.bin"));
    EXPECT_EQ(read_file(downloads() / "other" / "slow.bin"), drive_file("slow.bin"));
    EXPECT_EQ(run({"queue"}).out, "the download list is empty\n");
    // Every record finished, so resume finds nothing; no finished download came back to the list.
    EXPECT_EQ(run({"resume"}).out, "nothing to resume: the download list is empty\n");
}

TEST_F(Cli, WithoutSignInSaysHowInOneLineAndExits2) {
    const TempDir empty;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"ls"}, {"get", "/readme.txt", "-d", downloads().string()}}) {
        // An empty XDG_DATA_HOME holds no cookie file, so both commands fail before reaching the
        // drive.
        const CliRun r = run(args, {{"XDG_DATA_HOME", empty.path().string()}});
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.err,
                  "tarrow-cli: not signed in: run `tarrow-cli login` (a window) or `tarrow-cli login --cookies FILE` "
                  "(a browser's cookies.txt)\n");
        EXPECT_EQ(r.out, "");
    }
    sign_in("0000.not-a-session");  // a cookie the service no longer takes
    const CliRun stale = run({"ls"});
    EXPECT_EQ(stale.status, 2);
    EXPECT_NE(stale.err.find("the sign-in has expired: run `tarrow-cli login`"), std::string::npos) << stale.err;
}

TEST_F(Cli, LoginWithoutADisplaySaysSoInOneLineAndOffersCookies) {
    // All three variables are set to empty, hiding any display the test runner has.
    const CliRun r = run({"login"}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
    EXPECT_EQ(r.status, 2);
    // Exactly one newline: the whole message is a single line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("signing in needs a window"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tarrow-cli login --cookies FILE"), std::string::npos) << r.err;
}

// With a display, `login` is the sign-in program's window (here the tests' own, with a
// robot at the form): signed in, or closed without signing in.
TEST_F(Cli, LoginRunsTheSignInProgram) {
    // An empty robot path means the robot was not built, so the test is skipped.
    if (std::string(TARROW_SIGNIN_ROBOT).empty()) GTEST_SKIP() << "the sanitizer tree leaves the browser out";
    const TempDir fresh;
    const std::map<std::string, std::string> env = {{"XDG_DATA_HOME", fresh.path().string()},
                                                    {"TARROW_SIGNIN_PROGRAM", TARROW_SIGNIN_ROBOT},
                                                    {"QT_QPA_PLATFORM", "offscreen"},
                                                    {"QTWEBENGINE_DISABLE_SANDBOX", "1"},
                                                    {"QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu"}};
    // Copies env and adds TARROW_TEST_SIGNIN, telling the robot to close the window or fill in the
    // form.
    const auto with = [&](const char* robot) {
        auto e = env;
        e["TARROW_TEST_SIGNIN"] = robot;
        return e;
    };
    const CliRun closed = run({"login"}, with("close"));
    EXPECT_EQ(closed.status, 2) << closed.err;
    EXPECT_NE(closed.err.find("the sign-in window closed before signing in"), std::string::npos) << closed.err;
    // After the window closed nothing was stored, so ls still fails as not signed in.
    EXPECT_EQ(run({"ls"}, env).status, 2);
    const CliRun signed_in = run({"login"}, with("fill"));
    EXPECT_EQ(signed_in.status, 0) << signed_in.err;
    EXPECT_EQ(signed_in.out, "signed in\n") << "the token line is for programs";
    EXPECT_EQ(run({"ls"}, env).status, 0);
}

// A browser's cookies.txt: the service's session among another site's cookie and an
// expired one, with Windows line ends.
TEST_F(Cli, LoginWithCookiesKeepsOnlyTheServicesCookiesOnceTheServiceTakesThem) {
    // Writes a Netscape cookie file with CRLF line ends: another site's cookie, the expired OLD
    // cookie for the service's host and, only when service_session is non-empty, the service's
    // BDUSS cookie with the #HttpOnly_ prefix.
    const auto cookies_file = [&](const std::string& name, const std::string& service_session) {
        const fs::path file = home_.path() / name;
        std::ofstream(file, std::ios::binary)
            << "# Netscape HTTP Cookie File\r\n\r\n"
            << "other.example\tFALSE\t/\tFALSE\t2145916800\tSID\tother-site\r\n"
            << "127.0.0.1\tFALSE\t/\tFALSE\t1000\tOLD\tlong-gone\r\n"
            << (service_session.empty() ? "" : "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t2145916800\tBDUSS\t" +
                                                   service_session + "\r\n");
        return file.string();
    };
    const TempDir fresh;  // a machine that never signed in
    const std::map<std::string, std::string> there = {{"XDG_DATA_HOME", fresh.path().string()}};
    // Where a successful login stores the cookies in the fresh home.
    const fs::path kept = fresh.path() / "tarrow" / "cookies.txt";

    struct Refused {
        std::string file;
        int status;
        const char* says;
    } refused[] = {
        {cookies_file("none.txt", ""), 2, "holds no unexpired cookies of 127.0.0.1"},
        {cookies_file("stale.txt", "0000.not-a-session"), 2, "the service does not take the cookies"},
        {(home_.path() / "missing.txt").string(), 1, "cannot read"},
    };
    // Each refusal is tried twice: in the fresh home, where nothing may be stored, and in the
    // fixture's signed-in home, where the existing sign-in must survive.
    for (const Refused& r : refused) {
        const CliRun login = run({"login", "--cookies", r.file}, there);
        EXPECT_EQ(login.status, r.status) << r.file;
        EXPECT_NE(login.err.find(r.says), std::string::npos) << login.err;
        EXPECT_FALSE(fs::exists(kept)) << "nothing stored for " << r.file;
        // Where a sign-in is kept already, a refused file leaves it as it was.
        EXPECT_EQ(run({"login", "--cookies", r.file}).status, r.status);
        EXPECT_EQ(run({"ls"}).status, 0) << "the kept sign-in still works after " << r.file;
    }

    const CliRun login = run({"login", "--cookies", cookies_file("good.txt", drive_->issue_session())}, there);
    ASSERT_EQ(login.status, 0) << login.err;
    EXPECT_NE(login.out.find("signed in"), std::string::npos) << login.out;
    // The stored file must hold only the service's BDUSS cookie, drop the other site's and the
    // expired one, use plain '\n' line ends, and be readable and writable by the owner alone.
    const std::string stored = read_file(kept);
    EXPECT_NE(stored.find("\tBDUSS\t"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("other-site"), std::string::npos) << "another site's cookie is not the service's";
    EXPECT_EQ(stored.find("long-gone"), std::string::npos);
    EXPECT_EQ(stored.find('\r'), std::string::npos);
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const CliRun ls = run({"ls"}, there);
    EXPECT_EQ(ls.status, 0) << ls.err;
    EXPECT_NE(ls.out.find("readme.txt"), std::string::npos);
}

TEST_F(Cli, BadPathsGiveTheServicesErrorAndExit1) {
    const CliRun ls = run({"ls", "/nope"});
    EXPECT_EQ(ls.status, 1);
    // The whole error is one line: the command, the path, and the service's errno with its
    // meaning.
    EXPECT_EQ(ls.err, "tarrow-cli: ls /nope: the service answered errno -9 (no such folder)\n");
    const CliRun file = run({"get", "/nope.txt", "-d", downloads().string()});
    EXPECT_EQ(file.status, 1);
    EXPECT_NE(file.err.find("get /nope.txt: not on the drive; the service answered: {\"error_code\":31066,"
                            "\"error_msg\":\"file does not exist\""),
              std::string::npos)
        << file.err;
    const CliRun folder = run({"get", "/nope/x.txt", "/readme.txt", "-d", downloads().string()});
    EXPECT_EQ(folder.status, 1) << "one bad path fails the run";
    // The bad folder is reported with the service's errno; the bad file above is reported with the
    // service's raw JSON answer.
    EXPECT_NE(folder.err.find("get /nope/x.txt: the service answered errno -9"), std::string::npos) << folder.err;
    EXPECT_EQ(read_file(downloads() / "readme.txt"), drive_file("readme.txt")) << "the good path is still fetched";
    // A line the file does not have: the next one, cycling, and the terminal says which.
    const CliRun line = run({"get", "/readme.txt", "--line", "9", "-d", (downloads() / "line").string()});
    EXPECT_EQ(line.status, 0) << line.out << line.err;
    EXPECT_NE(line.out.find("readme.txt: there is no download line 9; line 3 is used"), std::string::npos) << line.out;
    EXPECT_EQ(read_file(downloads() / "line" / "readme.txt"), drive_file("readme.txt"));
}

// Every line at once: the file comes whole over the lines that serve it while one refuses.
TEST_F(Cli, GetOnEveryLineFinishesWhileOneLineRefuses) {
    drive_->faults().refuse_line = 2;
    // line_requests counts per line for the whole suite, so subtracting this snapshot leaves this
    // run's requests.
    const auto before = drive_->stats().line_requests;
    const CliRun get = run({"get", "/slower.bin", "--line", "all", "-d", downloads().string()});
    drive_->faults().refuse_line = 0;
    ASSERT_EQ(get.status, 0) << get.out << get.err;
    EXPECT_EQ(read_file(downloads() / "slower.bin"), drive_file("slower.bin"));
    auto after = drive_->stats().line_requests;
    // after holds only this run's count for each line from here on.
    for (const auto& [line, count] : before) after[line] -= count;
    EXPECT_GT(after[1], 0u) << "line 1 served";
    EXPECT_GT(after[3], 0u) << "line 3 served";
    EXPECT_EQ(after[2], 0u) << "the refusing line served nothing";
}

TEST_F(Cli, BadArgumentsAreNamedAndHelpIsEverywhere) {
    // Usage mistakes: no command, an unknown command, a missing PATH, an extra argument, a line
    // out of range, a missing value, a misspelt all, and an unknown queue option. Each must give
    // 64, a prefixed error and no stdout.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"frob"}, {"get"}, {"ls", "a", "b"},
                                                 {"get", "/x", "--line", "0"}, {"get", "/x", "--line"}, {"get", "/x", "--line", "al"},
                                                 {"queue", "--bogus"}}) {
        const CliRun r = run(args);
        EXPECT_EQ(r.status, 64) << (args.empty() ? "" : args[0]);
        EXPECT_EQ(r.err.rfind("tarrow-cli: ", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Every command takes --help, exits 0 and prints its own usage on stdout.
    for (const char* command : {"ls", "get", "resume", "queue", "login"}) {
        const CliRun r = run({command, "--help"});
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_NE(r.out.find(std::string("Usage: tarrow-cli ") + command), std::string::npos) << r.out;
    }
    EXPECT_NE(run({"--help"}).out.find("Exit status: 0 done, 1 failed, 2 not signed in"), std::string::npos);
}

TEST(ProgressText, FitsTheTerminalAndTellsTheTimeLeft) {
    // A speed of 0 gives --:--. 1000 at 10 per second is 100 s, shown as 01:40. 7322 s is 2 h 2
    // min 2 s, and hours add a field.
    EXPECT_EQ(format_time_left(1000, 0), "--:--");
    EXPECT_EQ(format_time_left(1000, 10), "01:40");
    EXPECT_EQ(format_time_left(7322, 1), "2:02:02");
    // 1536 is 1.5 × 1024. 3 << 20 is 3 MiB, shown with two decimals.
    EXPECT_EQ(human_size(300), "300B");
    EXPECT_EQ(human_size(1536), "1.5KB");
    EXPECT_EQ(human_size(3 << 20), "3.00MB");
    // A name far wider than 60 columns. The three numbers give 50.0% done and one second left.
    ProgressSnapshot s{"报告报告报告报告报告报告报告报告报告报告.pdf", 2 << 20, 1 << 20, 1 << 20};
    const std::string line = progress_text(s, 60);
    EXPECT_LE(display_width(line), 60u) << line;
    // The name is cut after a whole character, never inside one character's UTF-8 bytes, and the
    // cut is marked before the two spaces.
    EXPECT_EQ(line.rfind("报告报\xE2\x80\xA6  ", 0), 0u) << "cut between characters: " << line;
    EXPECT_NE(line.find(" 50.0%"), std::string::npos) << line;
    EXPECT_NE(line.find("00:01"), std::string::npos) << line;
}

// The engine's codes the user can act on say what happened; others keep their number.
TEST(FailText, TheEnginesOwnCodesAreWords) {
    const std::pair<int, const char*> cases[] = {
        {104, "another download is fetching this file (code 104)"},
        {105, "the file kept changing on the server while it downloaded; try again later (code 105)"},
        {106, "the server sent a file of another length than it announced; try another line (code 106)"},
        {7, "the download failed (code 7)"},
    };
    // 104 to 106 get words; 7 stands for any other code, which keeps only its number.
    for (const auto& [code, text] : cases) EXPECT_EQ(fail_text(code), text);
}

}  // namespace
