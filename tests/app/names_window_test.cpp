// Names outside GBK in the window: the drive's listing shown in the file list, as Qt
// draws it, under each file's own name, and opened by the path the window keeps.

#include "behaviours/folder_listing.h"
#include "support/program_fixture.h"

#include <QTreeWidgetItem>

#include <set>

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kWorldNames = {"😀 테스트.txt", "😀.txt", "😁.txt", "ゔ.txt", "?.txt", "𠀀", "Ü"};

fs::path u8(const std::string& utf8) { return fs::path(reinterpret_cast<const char8_t*>(utf8.c_str())); }

class NamesWindow : public testing_support::ProgramFixture {
protected:
    static void SetUpTestSuite() {
        ProgramFixture::SetUpTestSuite();
        const fs::path world = drive_dir_->path() / u8("国际");
        fs::create_directories(world);
        int seed = 30;
        for (const std::string& name : kWorldNames) fakedrive::write_pattern_file(world / u8(name), 100, seed++);
        fs::create_directories(world / u8("😀 文件夹"));
        fakedrive::write_pattern_file(world / u8("😀 文件夹") / u8("테스트.bin"), 10, 40);
    }
};

TEST_F(NamesWindow, TheFileListShowsEveryNameAsItIs) {
    sign_in_directly();
    ASSERT_EQ(list_and_wait(url_encode(gbk("/国际"), false, true)), static_cast<int>(kWorldNames.size()) + 1);
    std::set<std::string> shown;
    for (int r = 0; r < window_->file_list()->item_count(); ++r) {
        shown.insert(window_->file_list()->topLevelItem(r)->text(0).toStdString());
    }
    std::set<std::string> want(kWorldNames.begin(), kWorldNames.end());
    want.insert("😀 文件夹");
    EXPECT_EQ(shown, want);
    // The paths the window keeps open what they name: into the folder beyond GBK.
    ASSERT_TRUE(activate(gbk("😀 文件夹")));
    EXPECT_EQ(window_->file_list()->header_text(0), gbk("/国际/😀 文件夹"));
    ASSERT_EQ(window_->file_list()->item_count(), 1);
    EXPECT_EQ(window_->file_list()->topLevelItem(0)->text(0), QString::fromUtf8("테스트.bin"));
}

}  // namespace
