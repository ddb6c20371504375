// A bench in a process of its own, for the tests of benches that share a
// records folder: sends COUNT records as bench BENCH from the records folder
// FOLDER to the line database CONNECTION and ends with 0 once its outbox is
// empty (1 when that takes more than 80 seconds).
//
//   linedb_outbox_peer FOLDER BENCH CONNECTION COUNT
#include <chrono>
#include <iostream>
#include <string>

#include "linedb/line_sender.h"
#include "tests/linedb/line_test_support.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: linedb_outbox_peer FOLDER BENCH CONNECTION COUNT\n";
        return 2;
    }
    kx::linedb::LineSettings settings;
    settings.bench = argv[2];
    settings.connection = argv[3];
    settings.retry_seconds = 1;
    kx::linedb::LineSender sender(settings, argv[1], [](const std::string&) {});
    const int count = std::stoi(argv[4]);
    for (int i = 0; i < count; ++i) {
        sender.Recording(kx::linedb::MakeRecord("", settings.bench + " #" + std::to_string(i)));
    }
    return sender.WaitSent(std::chrono::seconds(80)) ? 0 : 1;
}
