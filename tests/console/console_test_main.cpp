// Runs the window tests in a QApplication on the offscreen platform, with a
// private runtime directory so that the station finds no ports but the
// tests' own.
#include <gtest/gtest.h>

#include <QApplication>

#include "runtime_folder.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const kx::test::PrivateRuntimeFolder runtime;
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
