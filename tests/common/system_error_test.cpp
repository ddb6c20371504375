// A system call's failure as it travels: no code is no failure, the code is
// kept as the system gave it, and the words are "ABOUT: reason" with the
// code's own category speaking.
#include "common/system_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace kx {
namespace {

class Refusals : public std::error_category {
  public:
    const char* name() const noexcept override { return "test"; }
    std::string message(int code) const override { return "refusal " + std::to_string(code); }
};

TEST(SystemErrorTest, TellsWhatItWasAboutAndWhatTheSystemSaid) {
    static const Refusals kRefusals;
    const struct {
        std::error_code code;
        std::string about;
        std::string text;
    } cases[] = {
        {{ENOENT, std::generic_category()}, "/srv/tftp", "/srv/tftp: No such file or directory"},
        {{EADDRINUSE, std::generic_category()},
         "cannot bind UDP 0.0.0.0:69",
         "cannot bind UDP 0.0.0.0:69: Address already in use"},
        {{7, kRefusals}, "C:/Users/李/day.csv", "C:/Users/李/day.csv: refusal 7"},
        {{EACCES, std::generic_category()}, "", ": Permission denied"},
    };
    for (const auto& one : cases) {
        const SystemError failure{one.code, one.about};
        EXPECT_TRUE(failure);
        EXPECT_EQ(failure.code, one.code);
        EXPECT_EQ(failure.Text(), one.text);
    }
    EXPECT_FALSE(SystemError{});
    EXPECT_FALSE((SystemError{{}, "nothing failed"}));
}

}  // namespace
}  // namespace kx
