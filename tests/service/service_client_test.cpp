// The drive service's client without any window: fakedrive's listing and locating answers,
// and malformed ones, read into plain values.

#include "fakedrive/fake_drive.h"
#include "fakedrive/sample_drive.h"
#include "ground/text.h"
#include "platform/system/cookie_store.h"
#include "script/json_object.h"
#include "service/download_lines.h"
#include "service/drive_listing.h"
#include "service/service_config.h"
#include "support/session_cookie.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using testing_support::TempDir;

// Expected drive paths go through utf8_to_ansi, so these comparisons hold only if the client hands
// names back in that same encoding rather than as UTF-8.
Text gbk(const char* utf8) { return utf8_to_ansi(utf8); }

// One fakedrive, one temp home and one shared cookie store serve the whole suite, while each test
// gets its own ServiceConfig and JsonObject.
class ServiceClient : public ::testing::Test {
protected:
    // Order matters here: the sample tree must exist before the drive starts over it, and start()
    // giving 0 means the drive did not come up; the shared cookie store is then opened on a file
    // in the temp home so every sign-in lands there.
    static void SetUpTestSuite() {
        home_ = std::make_unique<TempDir>();
        fakedrive::Options options;
        options.root = home_->path() / "drive";
        ASSERT_TRUE(fakedrive::make_sample_drive(options.root));
        drive_ = std::make_unique<fakedrive::FakeDrive>(options);
        ASSERT_NE(drive_->start(), 0);
        platform::CookieStore::shared().open(home_->path() / "cookies.txt");
    }
    // The drive is dropped before the temp directory so its files are not removed under a running
    // server.
    static void TearDownTestSuite() {
        drive_.reset();
        home_.reset();
    }

    // Both bases point at the one fake server; a test that wants them elsewhere changes only its
    // own copy.
    void SetUp() override {
        config_.api_base = drive_->base_url();
        config_.pcs_base = drive_->base_url();
    }

    // Signs in the way the browser's sign-in would leave it: a session cookie in the store.
    Text sign_in() { return testing_support::sign_in_with_session_cookie(*drive_); }
    // Removes only the session cookie for the loopback host, so a token already issued stays in
    // the test's hands while the session behind it is gone.
    void sign_out() { platform::CookieStore::shared().remove("127.0.0.1", "/", "BDUSS"); }

    // Takes the vector by value and sorts that copy, so listings compare without depending on the
    // order the drive returns.
    static std::vector<Text> sorted(std::vector<Text> v) {
        std::sort(v.begin(), v.end());
        return v;
    }

    static inline std::unique_ptr<TempDir> home_;
    static inline std::unique_ptr<fakedrive::FakeDrive> drive_;
    ServiceConfig config_;
    JsonObject json_;
};

TEST_F(ServiceClient, ListsTheRootAndAFolder) {
    const Text token = sign_in();
    EXPECT_EQ(sorted(fetch_listing(config_, token, url_encode("/", false, false), json_)),
              sorted({"/big.bin", "/my files", "/readme.txt", gbk("/文档"), gbk("/照片"), gbk("/空文件夹")}));
    const std::vector<Text> docs = fetch_listing(config_, token, url_encode(gbk("/文档"), false, true), json_);
    EXPECT_EQ(sorted(docs), sorted({gbk("/文档/报告 2026.pdf"), gbk("/文档/说明.txt")}));
    // json_ keeps the parsed answer of the last call, so this errno belongs to the listing of the
    // documents folder.
    EXPECT_EQ(json_.get_number("errno"), 0) << "the document keeps the answer";
    // A file and an empty folder both list as nothing: that is how a file is told apart.
    EXPECT_TRUE(fetch_listing(config_, token, url_encode(gbk("/文档/说明.txt"), false, true), json_).empty());
    EXPECT_TRUE(fetch_listing(config_, token, url_encode(gbk("/空文件夹"), false, true), json_).empty());
}

TEST_F(ServiceClient, WithoutTheSessionTheListingIsRefused) {
    const Text token = sign_in();
    sign_out();
    // The token is the one just issued; with the cookie gone the listing is empty, and json_ still
    // records why.
    EXPECT_TRUE(fetch_listing(config_, token, url_encode("/", false, false), json_).empty());
    EXPECT_EQ(json_.get_number("errno"), -6);
}

TEST_F(ServiceClient, LocatesEveryLineOfAFile) {
    sign_in();
    const DownloadLines lines = locate_download(config_, gbk("/文档/说明.txt"));
    ASSERT_EQ(lines.urls.size(), 3u);
    // rfind(prefix, 0) == 0 is a starts-with test: every line must lead back to the fake drive's
    // address.
    for (const Text& url : lines.urls) EXPECT_EQ(url.rfind(drive_->base_url(), 0), 0u) << url;
    EXPECT_NE(lines.urls[0], lines.urls[1]);
}

TEST_F(ServiceClient, AFolderOrNoSessionHasNoLineAndTheAnswerSaysWhy) {
    sign_in();
    const DownloadLines folder = locate_download(config_, gbk("/文档"));
    EXPECT_TRUE(folder.urls.empty());
    // Even with no URL the raw answer is kept, and the test looks only for the code inside it, not
    // at its shape.
    EXPECT_NE(folder.answer.find("31066"), Text::npos) << folder.answer;
    sign_out();
    const DownloadLines refused = locate_download(config_, "/readme.txt");
    EXPECT_TRUE(refused.urls.empty());
    EXPECT_NE(refused.answer.find("31045"), Text::npos) << refused.answer;
}

TEST_F(ServiceClient, UnreachableServiceGivesNothing) {
    // Nothing is expected to listen on loopback port 1, so both calls fail before any answer: no
    // entries, no URLs and, unlike the refusals above, an empty answer text.
    config_.api_base = config_.pcs_base = "http://127.0.0.1:1";
    EXPECT_TRUE(fetch_listing(config_, "t", "%2F", json_).empty());
    const DownloadLines lines = locate_download(config_, "/readme.txt");
    EXPECT_TRUE(lines.urls.empty());
    EXPECT_TRUE(lines.answer.empty());
}

TEST(ListingAnswer, MalformedAnswersGiveNoEntries) {
    JsonObject json;
    // The fifth answer is well-formed JSON whose one entry has only a path, and it too must give
    // nothing here.
    for (const Text& answer : std::vector<Text>{"", "not json", "{\"list\":[{\"path\":\"/a\",", "<html>error</html>",
                                                "{\"errno\":0,\"list\":[{\"path\":\"/a\"}]}", "[1,2,3]"}) {
        EXPECT_TRUE(read_listing_paths(json, answer).empty()) << answer;
    }
}

TEST(ListingAnswer, NamesComeBackAsTheDriveHasThem) {
    JsonObject json;
    const Text answer = "{\"errno\":0,\"list\":[{\"path\":\"/a \\\"q\\\" \\\\ b\",\"local_ctime\":1},"
                        "{\"path\":\"/\\u6587\",\"local_ctime\":2}]}";
    EXPECT_EQ(read_listing_paths(json, answer), (std::vector<Text>{"/a \"q\" \\ b", gbk("/文")}));
}

TEST(ListingAnswer, CaptionIsTheNameInsideTheFolder) {
    struct Case {
        Text path, folder, caption;
    } cases[] = {{"/a", "/", "a"}, {"/d/a b", "/d", "a b"}, {"/d/e/f", "/d/e", "f"}};
    // The folder and its separator are cut from the front: "/d/e/f" in "/d/e" gives "f", and for
    // the root only the slash goes.
    for (const Case& c : cases) EXPECT_EQ(entry_caption(c.path, c.folder), c.caption) << c.path;
}

TEST(LocatingAnswer, ReadsEveryUrlObject) {
    struct Case {
        Text answer;
        std::vector<Text> urls;
    } cases[] = {
        {"{\"urls\":[{\"url\":\"http:\\/\\/a\\/1\",\"rank\":1},{\"url\":\"http://b/2\"}]}",
         {"http:\\/\\/a\\/1", "http://b/2"}},
        {"{\"error_code\":31045}", {}},
        {"{\"url\":\"unterminated", {}},
        {"{\"url\":\"  \"},{\"url\":\"x\\\"y\"}", {"x\\\"y"}},
        {"", {}},
    };
    // Escapes inside a URL are kept as they came, a blank URL is dropped, and an unterminated or
    // empty answer gives no URLs.
    for (const Case& c : cases) EXPECT_EQ(extract_download_urls(c.answer), c.urls) << c.answer;
}

}  // namespace
