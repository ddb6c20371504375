// libFuzzer harness of the path from a requested file name to an open file:
// OpenServedFile on a fixture folder that holds files, a folder, a FIFO and
// symbolic links, some leading back inside and some leading outside (to a
// file next to the folder, to a sibling folder whose name starts with the
// served folder's, to /etc, to themselves, into a hidden folder), hidden
// files and a file only its owner may read. For any name:
//   a descriptor it returns refers to one of the public regular files inside
//   the served folder, never to anything else; no descriptor is left open
//   otherwise; the served files are found by their plain names and with a
//   leading slash; no name makes it hang (a FIFO must not block the open).
// Built a second time with KX_FUZZ_WITHOUT_OPENAT2, where a seccomp filter
// makes openat2 fail with ENOSYS, so that the fallback for older kernels is
// fuzzed as well.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "tftpd/safe_open.h"

#ifdef KX_FUZZ_WITHOUT_OPENAT2
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#endif

namespace {

namespace fs = std::filesystem;

// Names the broken invariant by its line before aborting.
void Check(bool condition, int line = __builtin_LINE()) {
    if (condition) return;
    std::fprintf(stderr, "invariant broken at %s:%d\n", __FILE__, line);
    std::abort();
}

struct Fixture {
    int root_fd = -1;
    std::set<std::pair<dev_t, ino_t>> inside;  // the regular files that may be served
};

Fixture* fixture = nullptr;
fs::path* fixture_base = nullptr;

void RemoveFixture() {
    std::error_code ignored;
    fs::remove_all(*fixture_base, ignored);
}

// Mode 0644, whatever the umask.
void WriteFile(const fs::path& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    Check(file != nullptr);
    std::fputs(text.c_str(), file);
    std::fclose(file);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
}

int LowestFreeDescriptor() {
    const int fd = ::dup(0);
    ::close(fd);
    return fd;
}

#ifdef KX_FUZZ_WITHOUT_OPENAT2
// openat2 fails with ENOSYS, as on kernels before 5.6.
void DisableOpenat2() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    Check(::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0);
    Check(::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0);
}
#endif

Fixture* MakeFixture() {
    char base_template[] = "/tmp/kx-open-fuzz-XXXXXX";
    Check(::mkdtemp(base_template) != nullptr);
    const fs::path base = base_template;
    fixture_base = new fs::path(base);
    std::atexit(RemoveFixture);
    const fs::path served = base / "served";
    fs::create_directories(served / "sub" / "deeper");
    fs::create_directories(base / "outside");
    fs::create_directories(base / "served-evil");
    WriteFile(base / "outside.txt", "outside\n");
    WriteFile(base / "outside" / "secret.txt", "secret\n");
    WriteFile(base / "served-evil" / "secret.txt", "sibling\n");
    WriteFile(served / "zxrouter.img", "boot loader\n");
    WriteFile(served / "firmware.img", "firmware\n");
    WriteFile(served / "sub" / "inner.img", "inner\n");
    fs::create_symlink("../outside", served / "out");
    fs::create_symlink("../outside.txt", served / "secret");
    fs::create_symlink(base / "outside" / "secret.txt", served / "abs");
    fs::create_symlink("../served-evil/secret.txt", served / "sibling");
    fs::create_symlink("../../outside", served / "sub" / "up");
    fs::create_symlink("/etc", served / "etc");
    fs::create_symlink("/proc/self/root", served / "root");
    fs::create_symlink(".", served / "self");
    fs::create_symlink("loop", served / "loop");
    fs::create_symlink("zxrouter.img", served / "inside");
    fs::create_symlink("../zxrouter.img", served / "sub" / "back");
    Check(::mkfifo((served / "fifo").c_str(), 0600) == 0);
    fs::create_directories(served / ".ssh");
    WriteFile(served / ".ssh" / "id_rsa", "key\n");
    WriteFile(served / ".env", "secret\n");
    WriteFile(served / "private.img", "private\n");
    fs::permissions(served / "private.img", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(".env", served / "hidden-link");
    fs::create_symlink(".ssh", served / "keys");

    auto* made = new Fixture;
    for (const char* name : {"zxrouter.img", "firmware.img", "sub/inner.img"}) {
        struct stat info {};
        Check(::stat((served / name).c_str(), &info) == 0);
        made->inside.emplace(info.st_dev, info.st_ino);
    }
    made->root_fd = ::open(served.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Check(made->root_fd >= 0);
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fixture = MakeFixture();
#ifdef KX_FUZZ_WITHOUT_OPENAT2
    DisableOpenat2();
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    const int lowest_free = LowestFreeDescriptor();
    const auto result = kx::tftpd::OpenServedFile(fixture->root_fd, name);
    if (const int* fd = std::get_if<int>(&result)) {
        struct stat info {};
        Check(::fstat(*fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IROTH) != 0);
        Check(fixture->inside.contains({info.st_dev, info.st_ino}));
        Check((::fcntl(*fd, F_GETFD) & FD_CLOEXEC) != 0);
        ::close(*fd);
    } else {
        for (const char* served :
             {"zxrouter.img", "firmware.img", "sub/inner.img", "inside", "sub/back",
              "self/zxrouter.img", "/firmware.img", "//sub/inner.img"}) {
            Check(name != served);
        }
    }
    // Nothing left open: the lowest free descriptor is the same as before.
    Check(LowestFreeDescriptor() == lowest_free);
    return 0;
}
