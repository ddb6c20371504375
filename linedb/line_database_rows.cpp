// The line database's rows: adding units and looking identities up.
#include "linedb/line_database.h"
#include "linedb/line_pg_result.h"
#include "linedb/line_schema.h"

namespace kx::linedb {
namespace {

// One row's values as the insert takes them, $n numbered from first.
std::string RowValues(int first, bool counted) {
    std::string text = "(";
    for (std::size_t i = 0; i < kLineColumns.size(); ++i) {
        if (i > 0) text += ", ";
        text += "$" + std::to_string(first + static_cast<int>(i));
        text += kLineColumns[i].cast;
    }
    return text + (counted ? ", true)" : ", false)");
}

std::string InsertSql(std::size_t rows, bool counted) {
    std::string sql = "INSERT INTO " + std::string(kUnitsTable) + " (";
    for (const LineColumnSql& column : kLineColumns) sql.append(column.name) += ", ";
    sql += "counted) VALUES ";
    for (std::size_t i = 0; i < rows; ++i) {
        if (i > 0) sql += ", ";
        sql += RowValues(static_cast<int>(i * kLineColumnCount) + 1, counted);
    }
    return sql + " ON CONFLICT (id) DO NOTHING";
}

void AddValues(const LineRow& row, std::vector<const char*>* values) {
    for (std::size_t i = 0; i < row.size(); ++i) {
        values->push_back(kLineColumns[i].nullable && row[i].empty() ? nullptr : row[i].c_str());
    }
}

}  // namespace

bool LineDatabase::InsertOne(const LineRow& row, bool counted, bool* unique, std::string* error) {
    std::vector<const char*> values;
    AddValues(row, &values);
    const PgResult result = Call(InsertSql(1, counted), values);
    *unique = result.Unique();
    if (result.Ok()) return true;
    *error = result.Error();
    row_refused_ = result.RowRefused();
    return false;
}

bool LineDatabase::Insert(const std::vector<LineRow>& rows, std::vector<std::string>* refused,
                          std::string* error) {
    if (rows.empty()) return true;
    std::vector<const char*> values;
    for (const LineRow& row : rows) AddValues(row, &values);
    {
        const PgResult result = Call(InsertSql(rows.size(), true), values);
        if (result.Ok()) return true;
        *error = result.Error();
        row_refused_ = result.RowRefused();
        if (!result.Unique()) return false;
    }
    // The one-PASS rule refused a row: each row on its own, a refused one
    // kept as not counted.
    for (const LineRow& row : rows) {
        bool unique = false;
        if (InsertOne(row, true, &unique, error)) continue;
        if (!unique || !InsertOne(row, false, &unique, error)) return false;
        refused->push_back("WAN MAC " + row[kLineWanMac] + ", serial number " +
                           row[kLineSerialNumber]);
    }
    return true;
}

bool LineDatabase::FindPasses(const std::string& wan_mac, const std::string& serial_number,
                              std::vector<LinePass>* found, std::string* error) {
    static constexpr const char* kSql =
        "(SELECT 'WAN MAC', bench, to_char(started_at AT TIME ZONE 'UTC', "
        "'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"') FROM kx_line.units "
        "WHERE outcome = 'PASS' AND $1 <> '' AND upper(wan_mac) = upper($1) AND wan_mac <> '' "
        "ORDER BY started_at DESC LIMIT 1) UNION ALL "
        "(SELECT 'serial number', bench, to_char(started_at AT TIME ZONE 'UTC', "
        "'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"') FROM kx_line.units "
        "WHERE outcome = 'PASS' AND $2 <> '' AND serial_number = $2 AND serial_number <> '' "
        "ORDER BY started_at DESC LIMIT 1)";
    const PgResult result = Call(kSql, {wan_mac.c_str(), serial_number.c_str()});
    if (!result.Ok()) {
        *error = result.Error();
        return false;
    }
    for (int i = 0; i < PQntuples(result.get()); ++i) {
        found->push_back({PQgetvalue(result.get(), i, 0), PQgetvalue(result.get(), i, 1),
                          PQgetvalue(result.get(), i, 2)});
    }
    return true;
}

}  // namespace kx::linedb
