// The configuration memo's image lines while the station runs: a bench gets a
// new release by moving the images folder aside and putting the new one in
// its place, or by copying new images over the old; either way the lines
// change to what units will get, and the memo's other lines stay.
#include <QPlainTextEdit>
#include <filesystem>
#include <fstream>

#include "app/images_folder.h"
#include "tests/console/console_test_support.h"
#include "tests/support/temp_dir.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void WriteImage(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
}

void MakeRelease(const fs::path& folder, const std::string& firmware) {
    fs::create_directory(folder);
    WriteImage(folder / "zxrouter.img", "boot loader");
    WriteImage(folder / "firmware.img", firmware);
}

using ImagesWatchTest = WindowTest;

TEST_F(ImagesWatchTest, LinesFollowTheFolderReplacedUnderTheRunningWindow) {
    TempDir temp{"kx-images-watch"};
    const fs::path images = temp.path() / "images";
    const QString folder = QString::fromStdString(images.string());
    MakeRelease(images, "release one");
    form->NoteConfiguration("before");
    TImagesFolderWatch watch(folder,
                             [this](const QStringList& lines) { form->ShowImageLines(lines); });
    form->NoteConfiguration("after");
    const auto memoIs = [&](const QStringList& imageLines) {
        return form->Memo_set->toPlainText() ==
               (QStringList{"before"} + imageLines + QStringList{"after"}).join(u'\n');
    };
    const QStringList first = DescribeImages(folder);
    ASSERT_TRUE(memoIs(first)) << form->Memo_set->toPlainText().toStdString();
    ASSERT_TRUE(first.contains("firmware.img 11 B"));

    const struct {
        const char* what;
        std::function<void()> change;
        const char* firmwareLine;  // nullptr: the folder is missing
    } steps[] = {
        {"folder moved aside and a new one put in its place",
         [&] {
             fs::rename(images, temp.path() / "images.old");
             MakeRelease(images, "release two, longer");
         },
         "firmware.img 19 B"},
        {"an image copied over the old one",
         [&] { WriteImage(images / "firmware.img", "release three"); }, "firmware.img 13 B"},
        {"folder moved away", [&] { fs::rename(images, temp.path() / "images.three"); }, nullptr},
        {"folder put back", [&] { fs::rename(temp.path() / "images.three", images); },
         "firmware.img 13 B"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const QStringList expected = DescribeImages(folder);
        if (step.firmwareLine != nullptr) {
            ASSERT_TRUE(expected.contains(step.firmwareLine)) << expected.join(u'|').toStdString();
        } else {
            ASSERT_TRUE(expected.contains("警告: 镜像目录不存在"));
        }
        EXPECT_TRUE(WaitForEvents([&] { return memoIs(expected); }, 10s))
            << form->Memo_set->toPlainText().toStdString();
    }
}

}  // namespace
}  // namespace kx::test
