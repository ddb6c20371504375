// kx-station: the KX-R818 V2 upgrade station.
#include <QIcon>
#include <exception>
#include <iostream>

#include "Unit1.h"
#include "command_line.h"
#include "error_box.h"
#include "restart_tftp_server.h"
#include "single_instance.h"
#include "station_application.h"

int main(int argc, char** argv) {
    kx::TStationApplication application(argc, argv);
    application.setWindowIcon(QIcon(QStringLiteral(":/pictures/station_icon.png")));

    QString commandLineError;
    const auto commandLine =
        kx::ParseCommandLine(kx::TStationApplication::arguments(), &commandLineError);
    if (!commandLine) {
        std::cerr << "kx-station: " << commandLineError.toStdString() << "\n";
        return 2;
    }

    kx::TSingleInstance instance;
    switch (instance.Claim()) {
        case kx::TSingleInstance::TClaim::AlreadyRunning:
            return 0;
        case kx::TSingleInstance::TClaim::Failed:
            kx::ShowException(QStringLiteral("Cannot start the station: ") + instance.error());
            return 1;
        case kx::TSingleInstance::TClaim::First:
            break;
    }

    try {
        kx::TForm_zelkor form([] { kx::RestartTftpServer(); });
        form.Records.Start(commandLine->recordsDir.toStdString());
        instance.OnRaiseRequest = [&form] { kx::RunHandler([&form] { form.RestoreAndRaise(); }); };
        form.show();
        const int status = kx::TStationApplication::exec();
        instance.OnRaiseRequest = nullptr;
        return status;
    } catch (const std::exception& error) {
        kx::ShowException(QString::fromUtf8(error.what()));
        return 1;
    }
}
