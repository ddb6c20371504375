// Reading the records' files back: a file's bytes as the records wrote them,
// and a day's CSV file as its rows. A file that cannot be read throws
// std::runtime_error naming it, which fails the test that asked.
#pragma once

#include <filesystem>
#include <string>

#include "records/csv.h"

namespace kx::test {

std::string ReadFileBytes(const std::filesystem::path& file);

// Every row, the header first.
records::CsvTable ReadCsvFile(const std::filesystem::path& file);

}  // namespace kx::test
