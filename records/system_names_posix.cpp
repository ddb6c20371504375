#include <unistd.h>

#include <array>

#include "record_names.h"
#include "system_names.h"

namespace kx::records {

long LocalTime(std::time_t Seconds, std::tm& Fields) {
    ::localtime_r(&Seconds, &Fields);
    return Fields.tm_gmtoff;
}

void UtcTime(std::time_t Seconds, std::tm& Fields) {
    ::gmtime_r(&Seconds, &Fields);
}

std::string HostName() {
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') return "unknown";
    return name.data();
}

}  // namespace kx::records
