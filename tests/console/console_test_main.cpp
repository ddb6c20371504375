// Runs the window tests in a QApplication on the offscreen platform, with a
// private runtime directory so that the station finds no ports but the
// tests' own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QByteArray>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string runtime =
        (std::filesystem::temp_directory_path() / "kx-console-test-XXXXXX").string();
    if (::mkdtemp(runtime.data()) == nullptr) return 2;
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime));
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(runtime, ignored);
    return status;
}
