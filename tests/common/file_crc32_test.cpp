// The CRC-32 of a file: the standard check value, a file of several read
// blocks, an empty one, and files that cannot be read to their end.
#include "common/file_crc32.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

class FileCrc32Test : public ::testing::Test {
  protected:
    fs::path Put(const std::string& name, const std::string& bytes) const {
        const fs::path path = folder_.path() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    test::TempDir folder_{"kx-crc32"};
};

TEST_F(FileCrc32Test, IsZlibsCrcOfTheWholeFile) {
    const struct {
        const char* what;
        std::string bytes;
        const char* crc;
    } cases[] = {
        {"the standard check value", "123456789", "cbf43926"},
        {"an empty file", "", "00000000"},
        // 200 KiB: three whole read blocks and part of a fourth.
        {"several read blocks", std::string(std::size_t{200} * 1024, '\0'), "d5374f3f"},
        // Read as bytes: no line ends changed, no end-of-file character.
        {"binary bytes", std::string("\x00\xff\r\n\x1a", 5), "1772734f"},
    };
    for (const auto& c : cases) {
        std::error_code failure = std::make_error_code(std::errc::io_error);
        const auto crc = FileCrc32(Put("image.img", c.bytes), failure);
        ASSERT_TRUE(crc.has_value()) << c.what << ": " << failure.message();
        EXPECT_FALSE(failure) << c.what;
        EXPECT_EQ(Crc32Text(*crc), c.crc) << c.what;
    }
}

TEST_F(FileCrc32Test, AFileThatCannotBeReadSaysWhy) {
    std::error_code failure;
    EXPECT_FALSE(FileCrc32(folder_.path() / "missing.img", failure).has_value());
    EXPECT_EQ(failure, std::errc::no_such_file_or_directory) << failure.message();

    // A folder opens on Linux but does not read: no CRC of the bytes read
    // until then.
    fs::create_directory(folder_.path() / "folder.img");
    failure.clear();
    EXPECT_FALSE(FileCrc32(folder_.path() / "folder.img", failure).has_value());
    EXPECT_TRUE(failure);
}

TEST(Crc32TextTest, IsEightLowerCaseHexDigits) {
    EXPECT_EQ(Crc32Text(0), "00000000");
    EXPECT_EQ(Crc32Text(0xABCDEF), "00abcdef");
    EXPECT_EQ(Crc32Text(0xFFFFFFFF), "ffffffff");
}

}  // namespace
}  // namespace kx
