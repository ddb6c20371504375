// kx-station.exe, beside this test, carries its icon at the sizes Explorer
// and the Start menu ask for, and its version as the file's properties show.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

// GetModuleFileNameW returns the characters it copied without the NUL, so the resize trims the
// buffer; a path longer than MAX_PATH comes back cut short.
std::filesystem::path StationExe() {
    std::wstring self(MAX_PATH, L'\0');
    self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return std::filesystem::path(self).parent_path() / L"kx-station.exe";
}

#pragma pack(push, 2)
// An icon group resource: a header and one entry per picture.
struct IconGroupEntry {
    BYTE Width;  // 0 for 256
    BYTE Height;
    BYTE Colours;
    BYTE Reserved;
    WORD Planes;
    WORD BitCount;
    DWORD Bytes;
    // With 2-byte packing the struct is 14 bytes, the size of each entry in the group resource, so
    // entries can be stepped through by sizeof entry.
    WORD Id;
};
#pragma pack(pop)

TEST(StationExeResourcesTest, IconHoldsEverySizeTheShellAsksFor) {
    // Loaded as data and image resource, so no code of the program runs and its resources can be
    // read.
    HMODULE module = ::LoadLibraryExW(StationExe().c_str(), nullptr,
                                      LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr) << "cannot load " << StationExe().string();
    HRSRC group =
        ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    ASSERT_NE(group, nullptr) << "no icon group 1";
    const auto* bytes = static_cast<const BYTE*>(::LockResource(::LoadResource(module, group)));
    WORD count = 0;
    // The group's header is three WORDs; the count is the third, at offset 4. memcpy avoids an
    // unaligned read.
    std::memcpy(&count, bytes + 4, sizeof count);
    std::set<int> sides;
    for (WORD i = 0; i < count; ++i) {
        IconGroupEntry entry{};
        // Entries start after the 6-byte header, so the third entry (i = 2) begins at offset 6 + 2
        // * 14 = 34.
        std::memcpy(&entry, bytes + 6 + i * sizeof entry, sizeof entry);
        const int side = entry.Width == 0 ? 256 : entry.Width;
        EXPECT_EQ(entry.Width, entry.Height);
        // Each picture must have 32 bits per pixel.
        EXPECT_EQ(entry.BitCount, 32);
        sides.insert(side);
        // Each picture is there and Windows makes an icon of it.
        HICON icon = static_cast<HICON>(
            ::LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, side, side, LR_DEFAULTCOLOR));
        EXPECT_NE(icon, nullptr) << side;
        if (icon != nullptr) ::DestroyIcon(icon);
    }
    // The set must match exactly: a missing size or an extra one fails.
    EXPECT_EQ(sides, (std::set<int>{16, 24, 32, 48, 64, 128, 256}));
    ::FreeLibrary(module);
}

TEST(StationExeResourcesTest, VersionIsTheProgramsVersion) {
    const std::wstring path = StationExe().wstring();
    DWORD unused = 0;
    // The size is 0 when there is no version resource or the call fails, which leaves the vector
    // empty.
    std::vector<BYTE> info(::GetFileVersionInfoSizeW(path.c_str(), &unused));
    ASSERT_FALSE(info.empty()) << "no version resource";
    ASSERT_TRUE(
        ::GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
    void* value = nullptr;
    UINT length = 0;
    // The strings are looked up in the string table for language and code page 040904B0, so they
    // must be stored in that block.
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\ProductVersion", &value,
                                 &length));
    // The product version must match the KX_VERSION_W this test was built with.
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(value)), std::wstring(KX_VERSION_W));
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\OriginalFilename",
                                 &value, &length));
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(value)), L"kx-station.exe");
}

}  // namespace
