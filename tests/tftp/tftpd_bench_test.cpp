// kx-tftpd on a bench of fixtures, wired as a bench is: in the test's own
// network namespace one veth pair per fixture, the PC's end of every pair
// with the same address (192.168.1.10/24), and each unit's end in a
// namespace of its own with the same unit address (192.168.1.1). The real
// server serves one --fixture per PC end; real clients fetch in the units'
// namespaces at once: curl (the TFTP client kx-unit-sim fetches with), and
// tftp_get.py where a unit has to fetch slowly.
//
// Named namespaces need root (ip netns mounts them); the test skips
// otherwise. CTest runs it through in_private_network.py.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/tftpd_process.h"
#include "tftpd/request_policy.h"

namespace kx::tftpd {
namespace {

using test::Bytes;

constexpr const char* kPcAddress = "192.168.1.10";
constexpr const char* kUnitAddress = "192.168.1.1";

// Real root, not root of a user namespace: /proc/self/uid_map maps all.
bool IsRealRoot() {
    std::ifstream map("/proc/self/uid_map");
    std::string inside;
    std::string outside;
    std::string count;
    map >> inside >> outside >> count;
    return ::geteuid() == 0 && inside == "0" && outside == "0" && count == "4294967295";
}

int RunIp(const std::vector<std::string>& argv) {
    return test::RunCommand(argv);
}

// N fixtures' networks; removed with the namespaces when it goes.
class Bench {
  public:
    explicit Bench(int fixtures) {
        for (int i = 1; i <= fixtures; ++i) {
            const std::string ns = Namespace(i);
            RunIp({"ip", "netns", "del", ns});  // left by a crashed run
            ok_ = ok_ && RunIp({"ip", "netns", "add", ns}) == 0;
            created_ = i;
            ok_ = ok_ && Plug(i) && InUnit(i, {"ip", "link", "set", "lo", "up"}) == 0;
        }
    }
    // Fixture i's network, made (again): a veth pair, the same addresses.
    bool Plug(int i) const {
        const std::string pc = Pc(i);
        const std::string unit = "kxunit" + std::to_string(i);
        return RunIp({"ip", "link", "add", pc, "type", "veth", "peer", "name", unit}) == 0 &&
               RunIp({"ip", "link", "set", unit, "netns", Namespace(i)}) == 0 &&
               RunIp({"ip", "addr", "add", std::string(kPcAddress) + "/24", "dev", pc}) == 0 &&
               RunIp({"ip", "link", "set", pc, "up"}) == 0 &&
               InUnit(i, {"ip", "addr", "add", std::string(kUnitAddress) + "/24", "dev", unit}) ==
                   0 &&
               InUnit(i, {"ip", "link", "set", unit, "up"}) == 0;
    }
    // Fixture i's network gone, as when its adapter is unplugged: both ends
    // of the pair deleted.
    bool Unplug(int i) const { return RunIp({"ip", "link", "del", Pc(i)}) == 0; }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;
    ~Bench() {
        for (int i = 1; i <= created_; ++i) RunIp({"ip", "netns", "del", Namespace(i)});
    }

    bool ok() const { return ok_; }
    static std::string Pc(int i) { return "kxpc" + std::to_string(i); }
    static std::string Name(int i) { return "f" + std::to_string(i); }
    // --fixture fI=kxpcI for each.
    static std::vector<std::string> FixtureOptions(int fixtures) {
        std::vector<std::string> options;
        for (int i = 1; i <= fixtures; ++i) {
            options.insert(options.end(), {"--fixture", Name(i) + "=" + Pc(i)});
        }
        return options;
    }
    std::string Namespace(int i) const {
        return "kx-bench-" + std::to_string(::getpid()) + "-" + std::to_string(i);
    }
    std::vector<std::string> InUnitArgv(int i, const std::vector<std::string>& argv) const {
        std::vector<std::string> all = {"ip", "netns", "exec", Namespace(i)};
        all.insert(all.end(), argv.begin(), argv.end());
        return all;
    }
    int InUnit(int i, const std::vector<std::string>& argv) const {
        return RunIp(InUnitArgv(i, argv));
    }

  private:
    bool ok_ = true;
    int created_ = 0;
};

class TftpdBenchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!IsRealRoot()) GTEST_SKIP() << "needs root outside a user namespace (ip netns)";
    }

    // The real server on every interface's port picked by itself, with a
    // fixture per PC end.
    std::unique_ptr<test::ServerProcess> Serve(int fixtures, std::vector<std::string> extra = {}) {
        auto options = Bench::FixtureOptions(fixtures);
        options.insert(options.end(), {"--address", "0.0.0.0"});
        options.insert(options.end(), extra.begin(), extra.end());
        return std::make_unique<test::ServerProcess>(served_, state_, options);
    }
    // tftp_get.py in unit i's namespace, its output at out.
    pid_t SlowFetch(const Bench& bench, int i, std::uint16_t port, const std::string& file,
                    const std::filesystem::path& out, const std::string& ack_delay) {
        return test::Spawn(
            bench.InUnitArgv(i, {"python3", KX_TFTP_GET, kPcAddress, file, out.string(), "--port",
                                 std::to_string(port), "--ack-delay", ack_delay}),
            out.string() + ".said");
    }
    // Unit i fetches file until it gets it whole, giving up after a minute;
    // what it got last.
    Bytes FetchUntilServed(const Bench& bench, int i, std::uint16_t port, const std::string& file) {
        const auto out = got_ / ("unit" + std::to_string(i) + "-served");
        test::WaitFor(
            [&] { return test::WaitForChild(SlowFetch(bench, i, port, file, out, "0")) == 0; },
            std::chrono::seconds(60));
        return test::ReadFile(out);
    }
    std::size_t SizeOf(const std::filesystem::path& path) const {
        std::error_code ignored;
        const auto size = std::filesystem::file_size(path, ignored);
        return ignored ? 0 : static_cast<std::size_t>(size);
    }

    test::TempDir temp_{"kx-bench"};
    std::filesystem::path served_ = temp_.path() / "images";
    std::filesystem::path state_ = temp_.path() / "state";
    std::filesystem::path got_ = temp_.path() / "got";
    void MakeFolders() {
        for (const auto& folder : {served_, state_, got_})
            std::filesystem::create_directory(folder);
    }
};

// Two to four units, all with one address, fetch one image at once, each on
// its own fixture's network: each gets the whole file, and the log names
// every fixture.
TEST_F(TftpdBenchTest, UnitsWithOneAddressFetchAtOnce) {
    MakeFolders();
    const Bytes image = test::Pattern(3 << 20, 7);
    test::WriteFile(served_ / "image.bin", image);
    for (int fixtures = 2; fixtures <= 4; ++fixtures) {
        SCOPED_TRACE(std::to_string(fixtures) + " fixtures");
        const Bench bench(fixtures);
        ASSERT_TRUE(bench.ok());
        auto server = Serve(fixtures);
        ASSERT_TRUE(server->ready()) << test::ReadText(state_ / "kx-tftpd.out");
        const std::string url = "tftp://" + std::string(kPcAddress) + ":" +
                                std::to_string(server->port()) + "/image.bin";
        std::vector<pid_t> clients;
        for (int i = 1; i <= fixtures; ++i) {
            const auto out = got_ / ("unit" + std::to_string(i));
            clients.push_back(
                test::Spawn(bench.InUnitArgv(i, {"curl", "-sS", "-o", out.string(), url}),
                            out.string() + ".said"));
        }
        for (int i = 1; i <= fixtures; ++i) {
            const auto out = got_ / ("unit" + std::to_string(i));
            EXPECT_EQ(test::WaitForChild(clients[i - 1]), 0)
                << test::ReadText(out.string() + ".said");
            EXPECT_TRUE(test::ReadFile(out) == image) << "unit " << i;
        }
        ASSERT_EQ(server->Stop(), 0);
        const std::string log = server->Log();
        EXPECT_NE(log.find("for fixtures f1 on kxpc1, f2 on kxpc2"), std::string::npos) << log;
        for (int i = 1; i <= fixtures; ++i) {
            const std::string served = "fixture " + Bench::Name(i) + ": " + kUnitAddress + ":";
            const auto at = log.find(served);
            ASSERT_NE(at, std::string::npos) << log;
            EXPECT_NE(log.find("outcome=done", at), std::string::npos) << log;
        }
        std::filesystem::remove(server->log_file());
    }
}

// One fixture's network goes down mid-transfer: that unit's transfer fails
// (the server gives up on it, and says which fixture), the others finish,
// and the fixture serves again once its network is back.
TEST_F(TftpdBenchTest, OneFixtureDownLeavesTheOthers) {
    MakeFolders();
    const Bytes image = test::Pattern(200 * 1024, 3);
    test::WriteFile(served_ / "image.bin", image);
    const Bench bench(3);
    ASSERT_TRUE(bench.ok());
    auto server = Serve(3, {"--retry-timeout", "200", "--retries", "2"});
    ASSERT_TRUE(server->ready()) << test::ReadText(state_ / "kx-tftpd.out");
    std::vector<pid_t> clients;
    for (int i = 1; i <= 3; ++i) {
        clients.push_back(SlowFetch(bench, i, server->port(), "image.bin",
                                    got_ / ("unit" + std::to_string(i)), "0.005"));
    }
    const auto down = got_ / "unit2";
    ASSERT_TRUE(test::WaitFor([&] { return SizeOf(down) >= 16 * 512; }, std::chrono::seconds(60)));
    ASSERT_EQ(RunIp({"ip", "link", "set", Bench::Pc(2), "down"}), 0);

    for (const int i : {1, 3}) {
        const auto out = got_ / ("unit" + std::to_string(i));
        EXPECT_EQ(test::WaitForChild(clients[i - 1]), 0) << test::ReadText(out.string() + ".said");
        EXPECT_TRUE(test::ReadFile(out) == image) << "unit " << i;
    }
    EXPECT_EQ(test::WaitForChild(clients[1]), 2) << test::ReadText(down.string() + ".said");
    EXPECT_LT(SizeOf(down), image.size());
    const std::string failed = "fixture f2: " + std::string(kUnitAddress) + ":";
    ASSERT_TRUE(test::WaitFor([&] {
        const std::string log = server->Log();
        const auto at = log.find(failed);
        return at != std::string::npos && log.find("outcome=failed", at) != std::string::npos;
    })) << server->Log();
    EXPECT_TRUE(test::ProcessAlive(server->pid()));

    ASSERT_EQ(RunIp({"ip", "link", "set", Bench::Pc(2), "up"}), 0);
    const auto again = got_ / "unit2-again";
    EXPECT_EQ(test::WaitForChild(SlowFetch(bench, 2, server->port(), "image.bin", again, "0")), 0)
        << test::ReadText(again.string() + ".said");
    EXPECT_TRUE(test::ReadFile(again) == image);
}

// A fixture whose interface is missing when the server starts (its adapter
// unplugged) leaves the others served; once the interface is made, its unit
// is served too, and the log says both.
TEST_F(TftpdBenchTest, FixtureMissingAtStartIsServedOnceItComes) {
    MakeFolders();
    const Bytes image = test::Pattern(300 * 1024, 9);
    test::WriteFile(served_ / "image.bin", image);
    const Bench bench(3);
    ASSERT_TRUE(bench.ok());
    ASSERT_TRUE(bench.Unplug(2));
    auto server = Serve(3);
    ASSERT_TRUE(server->ready()) << test::ReadText(state_ / "kx-tftpd.out") << server->Log();
    std::vector<pid_t> clients;
    for (const int i : {1, 3}) {
        clients.push_back(SlowFetch(bench, i, server->port(), "image.bin",
                                    got_ / ("unit" + std::to_string(i)), "0"));
    }
    for (std::size_t n = 0; n < clients.size(); ++n) {
        const auto out = got_ / ("unit" + std::to_string(n == 0 ? 1 : 3));
        EXPECT_EQ(test::WaitForChild(clients[n]), 0) << test::ReadText(out.string() + ".said");
        EXPECT_TRUE(test::ReadFile(out) == image) << out;
    }
    EXPECT_NE(server->Log().find("fixture f2: cannot take interface kxpc2 (No such device)"),
              std::string::npos)
        << server->Log();

    ASSERT_TRUE(bench.Plug(2));
    EXPECT_TRUE(FetchUntilServed(bench, 2, server->port(), "image.bin") == image) << server->Log();
    EXPECT_NE(server->Log().find("fixture f2: interface kxpc2 taken, serving it"),
              std::string::npos)
        << server->Log();
}

// With no fixture's interface there at start the server starts all the
// same, says so, and serves each fixture as its interface comes.
TEST_F(TftpdBenchTest, EveryFixtureMissingAtStartStillStarts) {
    MakeFolders();
    const Bytes image = test::Pattern(50 * 1024, 4);
    test::WriteFile(served_ / "image.bin", image);
    const Bench bench(2);
    ASSERT_TRUE(bench.ok());
    ASSERT_TRUE(bench.Unplug(1));
    ASSERT_TRUE(bench.Unplug(2));
    auto server = Serve(2);
    ASSERT_TRUE(server->ready()) << test::ReadText(state_ / "kx-tftpd.out") << server->Log();
    EXPECT_NE(server->Log().find("no fixture's interface can be taken yet"), std::string::npos)
        << server->Log();
    for (const int i : {2, 1}) {
        ASSERT_TRUE(bench.Plug(i));
        EXPECT_TRUE(FetchUntilServed(bench, i, server->port(), "image.bin") == image)
            << "unit " << i << "\n"
            << server->Log();
    }
}

// A fixture's interface deleted while the others fetch, and made again under
// the same name (an adapter unplugged and plugged back): the others finish,
// and the same server, never restarted, serves the fixture again.
TEST_F(TftpdBenchTest, InterfaceGoneAndBackIsServedAgain) {
    MakeFolders();
    const Bytes image = test::Pattern(300 * 1024, 6);
    test::WriteFile(served_ / "image.bin", image);
    const Bench bench(3);
    ASSERT_TRUE(bench.ok());
    auto server = Serve(3);
    ASSERT_TRUE(server->ready()) << test::ReadText(state_ / "kx-tftpd.out");
    const pid_t pid = server->pid();
    EXPECT_TRUE(FetchUntilServed(bench, 2, server->port(), "image.bin") == image);
    std::vector<pid_t> clients;
    for (const int i : {1, 3}) {
        clients.push_back(SlowFetch(bench, i, server->port(), "image.bin",
                                    got_ / ("unit" + std::to_string(i)), "0.01"));
    }
    ASSERT_TRUE(test::WaitFor([&] { return SizeOf(got_ / "unit1") >= 16 * 512; },
                              std::chrono::seconds(60)));
    // Plugged back at once: the socket still bound to the deleted interface
    // hears nothing on the new one of the same name.
    ASSERT_TRUE(bench.Unplug(2));
    ASSERT_TRUE(bench.Plug(2));

    std::filesystem::remove(got_ / "unit2-served");
    EXPECT_TRUE(FetchUntilServed(bench, 2, server->port(), "image.bin") == image) << server->Log();
    for (std::size_t n = 0; n < clients.size(); ++n) {
        const auto out = got_ / ("unit" + std::to_string(n == 0 ? 1 : 3));
        EXPECT_EQ(test::WaitForChild(clients[n]), 0) << test::ReadText(out.string() + ".said");
        EXPECT_TRUE(test::ReadFile(out) == image) << out;
    }
    EXPECT_TRUE(test::ProcessAlive(pid));
    EXPECT_EQ(server->pid(), pid);
    const std::string log = server->Log();
    EXPECT_EQ(log.find("started:"), log.rfind("started:")) << log;
    const auto gone = log.find("fixture f2: interface kxpc2 is gone");
    ASSERT_NE(gone, std::string::npos) << log;
    EXPECT_NE(log.find("fixture f2: interface kxpc2 taken, serving it", gone), std::string::npos)
        << log;
}

// The limit on transfers per address counts per fixture: with one unit
// holding every place its address has, a unit with the same address on
// another fixture is still served, while the first unit's next request is
// refused.
TEST_F(TftpdBenchTest, LimitsCountPerFixtureAndAddress) {
    MakeFolders();
    const Bytes image = test::Pattern(100 * 1024, 5);
    test::WriteFile(served_ / "image.bin", image);
    const Bench bench(2);
    ASSERT_TRUE(bench.ok());
    auto server = Serve(2);
    ASSERT_TRUE(server->ready()) << test::ReadText(state_ / "kx-tftpd.out");
    std::vector<pid_t> holders;
    for (std::size_t i = 0; i < kMaxTransfersPerAddress; ++i) {
        const auto out = got_ / ("held" + std::to_string(i));
        holders.push_back(SlowFetch(bench, 1, server->port(), "image.bin", out, "0.5"));
        ASSERT_TRUE(test::WaitFor([&] { return SizeOf(out) > 0; }, std::chrono::seconds(60)));
    }
    const auto refused = got_ / "refused";
    EXPECT_EQ(test::WaitForChild(SlowFetch(bench, 1, server->port(), "image.bin", refused, "0")),
              1);
    EXPECT_NE(test::ReadText(refused.string() + ".said").find("Too many transfers"),
              std::string::npos);
    const auto other = got_ / "other";
    EXPECT_EQ(test::WaitForChild(SlowFetch(bench, 2, server->port(), "image.bin", other, "0")), 0)
        << test::ReadText(other.string() + ".said");
    EXPECT_TRUE(test::ReadFile(other) == image);
    for (const pid_t holder : holders) {
        ::kill(holder, SIGKILL);
        test::WaitForChild(holder);
    }
}

}  // namespace
}  // namespace kx::tftpd
