// Runs the window tests in a QApplication on the offscreen platform, with a
// private runtime directory so that the station finds no ports but the
// tests' own, and a data folder of their own so that records a test leaves
// unwritten never mix with the operator's.
#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/runtime_folder.h"
#include "tests/support/temp_dir.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const kx::test::PrivateRuntimeFolder runtime;
    const kx::test::TempDir data("kx-test-data");
    qputenv("XDG_DATA_HOME", data.path().string().c_str());
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
