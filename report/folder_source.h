// The records folder as a source: one bench's folder, a shared folder that
// several benches write to, or a folder that holds a folder per bench.
//
//   RECORDS/2026-12-13.csv          day files (any bench)
//   RECORDS/bench-03/2026-12-13.csv day files of the folder bench-03
//
// A row's bench is its "bench" column when a file has one, else its "host"
// column (the station's computer), else the name of the folder its file is in.
#pragma once

#include <filesystem>

#include "common/csv_reader.h"
#include "report/record_source.h"

namespace kx::report {

// How a day file is read, damaged or not: a record up to kMaxRowBytes; a
// quoted field left open by a crash or a hand edit closed before a line that
// begins with a record's time stamp ("2026-12-13T") or after 200 lines; a
// line break inside a field read as LF.
CsvReader::Options DayFileCsv();

class RecordsFolder : public RecordSource {
  public:
    explicit RecordsFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

    std::string Describe() const override;
    // Throws SourceError when the folder cannot be listed.
    void Read(const Query& query, RowSink& sink) override;

  private:
    void ReadFile(const std::filesystem::path& file, const std::string& where,
                  const std::string& folder_bench, const Query& query, RowSink& sink) const;

    std::filesystem::path folder_;
};

}  // namespace kx::report
