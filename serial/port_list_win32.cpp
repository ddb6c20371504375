// Port discovery on Windows: the names the system keeps under
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM, one value per port.
#include <array>

#include "serial/comm.h"
#include "serial/windows_api_win32.h"

namespace {

// Closes the key on every way out.
class RegistryKey {
  public:
    explicit RegistryKey(HKEY Key) : key_(Key) {}
    ~RegistryKey() { ::RegCloseKey(key_); }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    [[nodiscard]] HKEY Get() const { return key_; }

  private:
    HKEY key_;
};

}  // namespace

namespace kx {

void ListSerialPorts(std::vector<std::string>& Target, std::string* ports_dir_problem) {
    // Windows has no port directory of ours: nothing to refuse.
    if (ports_dir_problem != nullptr) ports_dir_problem->clear();
    HKEY opened = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                        &opened) != ERROR_SUCCESS) {
        return;
    }
    const RegistryKey key(opened);
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        // Both buffers full size again for each value, the zero included.
        std::array<char, 256> name{};
        std::array<BYTE, 256> data{};
        DWORD name_size = name.size();
        DWORD data_size = data.size();
        const LONG result = ::RegEnumValueA(key.Get(), index, name.data(), &name_size, nullptr,
                                            nullptr, data.data(), &data_size);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS) return;  // too long or unreadable: Target as it was
        // The data as text up to its zero, whatever the value's type.
        const auto* text = reinterpret_cast<const char*>(data.data());
        std::size_t length = 0;
        while (length < data_size && text[length] != '\0') ++length;
        names.emplace_back(text, length);
    }
    SortPortNames(names);
    Target = std::move(names);
}

}  // namespace kx
