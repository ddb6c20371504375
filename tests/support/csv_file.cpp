#include "tests/support/csv_file.h"

#include <stdexcept>

#include "records/record_files.h"

namespace kx::test {

std::string ReadFileBytes(const std::filesystem::path& file) {
    std::string text;
    if (records::ReadWholeFile(file, &text))
        throw std::runtime_error("cannot read " + file.string());
    return text;
}

records::CsvTable ReadCsvFile(const std::filesystem::path& file) {
    return records::ParseCsv(ReadFileBytes(file));
}

}  // namespace kx::test
