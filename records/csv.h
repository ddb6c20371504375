// CSV as RFC 4180 has it: fields separated by commas, records ended by CR LF,
// a field that holds a comma, a double quote, a CR or a LF enclosed in double
// quotes with each of its double quotes doubled. Text is UTF-8 and passes
// through byte for byte.
//
// A field that a spreadsheet would run as a formula (one that begins with
// =, +, -, @, a tab or a CR) is stored with a leading apostrophe, so that
// opening a day's file never runs a formula a scanned label carried.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/csv_reader.h"

namespace kx::records {

// The text as stored: with the apostrophe before a formula's first character.
std::string StoredText(std::string_view text);

// One field, quoted when it needs to be (StoredText applied first).
std::string CsvField(std::string_view text);

// The fields joined by commas, ended by CR LF.
std::string CsvLine(const std::vector<std::string>& fields);

// The day files are read back with the base's reader (csv_reader.h).
using kx::CsvTable;
using kx::ParseCsv;

}  // namespace kx::records
