// Runs the application tests inside the station's own application object on
// the offscreen platform, with a private runtime directory.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QByteArray>
#include <filesystem>
#include <string>

#include "app/station_application.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string runtime = (std::filesystem::temp_directory_path() / "kx-app-test-XXXXXX").string();
    if (::mkdtemp(runtime.data()) == nullptr) return 2;
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime));
    kx::TStationApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(runtime, ignored);
    return status;
}
