// The images folder: which folder is chosen, and what the configuration
// memo says about it and its two images.
#include "app/images_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <ostream>

#include "tests/console/console_test_support.h"

// Memo lines as text in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace kx::test {
namespace {

class ImagesFolderTest : public ::testing::Test {
  protected:
    QString Path(const QString& name) const { return root_.filePath(name); }

    void Write(const QString& path, const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        ::chmod(QFile::encodeName(path).constData(), 0644);
    }

    QString Choose(const QString& given, const QString& current, QString* error = nullptr) {
        QString ignored;
        return ChooseImagesFolder(given, current, Path("data"), error ? error : &ignored);
    }

    QTemporaryDir root_;
};

TEST_F(ImagesFolderTest, GivenFolderOtherwiseCurrentWithBothImagesOtherwiseTheUsersOwn) {
    QDir().mkpath(Path("given"));
    Write(Path("bench/zxrouter.img"), "u");
    Write(Path("bench/firmware.img"), "f");
    Write(Path("half/zxrouter.img"), "u");
    QDir().mkpath(Path("home"));
    const QString own = Path("data/kx-station/images");

    EXPECT_EQ(Choose(Path("given"), Path("bench")), Path("given"));
    EXPECT_EQ(Choose("../given", Path("bench")), Path("given")) << "relative to the current folder";
    EXPECT_EQ(Choose(QString(), Path("bench")), Path("bench"));
    EXPECT_FALSE(QFileInfo::exists(own)) << "made only when it is the one chosen";
    for (const QString& current : {Path("half"), Path("home")}) {
        EXPECT_EQ(Choose(QString(), current), own);
        EXPECT_TRUE(QFileInfo(own).isDir());
    }
    EXPECT_EQ(DefaultImagesFolder("/home/op/.local/share/"),
              "/home/op/.local/share/kx-station/images");
}

TEST_F(ImagesFolderTest, GivenFolderMustBeAnExistingFolder) {
    Write(Path("file"), "x");
    for (const QString& given : {Path("missing"), Path("file")}) {
        QString error;
        EXPECT_TRUE(Choose(given, Path("."), &error).isEmpty());
        EXPECT_TRUE(error.contains(given)) << error.toStdString();
    }
}

TEST_F(ImagesFolderTest, MemoShowsTheFolderAndEachImagesSizeAndCrc32) {
    // CRC-32 of "123456789" is cbf43926 (the standard check value).
    Write(Path("zxrouter.img"), "123456789");
    Write(Path("firmware.img"), QByteArray(qsizetype{200} * 1024, '\0'));
    const QStringList lines = DescribeImages(root_.path());
    EXPECT_EQ(lines,
              (QStringList{"镜像目录: " + root_.path(), "zxrouter.img 9 B", "  CRC-32 cbf43926",
                           "firmware.img 204800 B", "  CRC-32 d5374f3f"}));
}

TEST_F(ImagesFolderTest, MemoWarnsOfImagesThatCannotBeServed) {
    QDir().mkpath(Path("zxrouter.img"));
    Write(Path("firmware.img"), "");
    EXPECT_EQ(
        DescribeImages(root_.path()),
        (QStringList{"镜像目录: " + root_.path(), "警告: zxrouter.img 不是普通文件",
                     "firmware.img 0 B", "  CRC-32 00000000", "警告: firmware.img 是空文件"}));

    QDir(Path("zxrouter.img")).removeRecursively();
    ::chmod(QFile::encodeName(Path("firmware.img")).constData(), 0600);
    EXPECT_EQ(DescribeImages(root_.path()).mid(1),
              (QStringList{"警告: 缺少 zxrouter.img", "firmware.img 0 B", "  CRC-32 00000000",
                           "警告: firmware.img 不是所有用户可读, TFTP 不提供它"}));

    // A link to an image elsewhere is not served; one inside the folder is.
    const QTemporaryDir elsewhere;
    Write(elsewhere.filePath("zxrouter.img"), "123456789");
    QFile::link(elsewhere.filePath("zxrouter.img"), Path("zxrouter.img"));
    QFile::remove(Path("firmware.img"));
    Write(Path("firmware.real"), "123456789");
    QFile::link(Path("firmware.real"), Path("firmware.img"));
    EXPECT_EQ(DescribeImages(root_.path()).mid(1),
              (QStringList{"zxrouter.img 9 B", "  CRC-32 cbf43926",
                           "警告: zxrouter.img 链接到目录之外, TFTP 不提供它", "firmware.img 9 B",
                           "  CRC-32 cbf43926"}));

    EXPECT_EQ(DescribeImages(Path("gone")),
              (QStringList{"镜像目录: " + Path("gone"), "警告: 镜像目录不存在"}));
}

TEST_F(ImagesFolderTest, UnreadableImageIsAWarning) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    Write(Path("zxrouter.img"), "x");
    ::chmod(QFile::encodeName(Path("zxrouter.img")).constData(), 0);
    const QStringList lines = DescribeImages(root_.path());
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith("警告: 无法读取 zxrouter.img (")) << lines[1].toStdString();
}

TEST_F(ImagesFolderTest, NotesGoToTheConfigurationMemoLineByLine) {
    TestStation form([] {});
    form.show();
    for (const QString& line : DescribeImages(Path("gone"))) form.NoteConfiguration(line);
    EXPECT_EQ(form.Memo_set->toPlainText(), "镜像目录: " + Path("gone") + "\n警告: 镜像目录不存在");
}

}  // namespace
}  // namespace kx::test
