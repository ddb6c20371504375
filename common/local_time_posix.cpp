#include <unistd.h>

#include <array>

#include "common/local_time.h"

namespace kx {

long LocalTime(std::time_t seconds, std::tm& fields) {
    ::localtime_r(&seconds, &fields);
    return fields.tm_gmtoff;
}

std::tm LocalTime(std::time_t seconds) {
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return local;
}

void UtcTime(std::time_t seconds, std::tm& fields) {
    ::gmtime_r(&seconds, &fields);
}

std::string HostName() {
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') return "unknown";
    return name.data();
}

}  // namespace kx
