// The line database's schema as numbered migrations. Migration n takes the
// schema from version n-1 to n; the schema kx_line records every version
// applied in kx_line.schema_version. The station applies the missing ones
// when it first connects (or kx-station --init-line-db does), each in one
// transaction under an advisory lock, so that benches starting together
// apply each once. A migration is never changed once released: a change is a
// new one.
#pragma once

#include <string_view>
#include <vector>

namespace kx::linedb {

// The migrations' SQL, version 1 first.
const std::vector<std::string_view>& LineMigrations();

// The units' table, and the table of the versions applied.
inline constexpr std::string_view kUnitsTable = "kx_line.units";
inline constexpr std::string_view kSchemaVersionTable = "kx_line.schema_version";

// The schema's version once kSchemaVersionTable exists: the highest applied,
// 0 for none.
inline constexpr const char* kSchemaVersionSql =
    "SELECT coalesce(max(version), 0) FROM kx_line.schema_version";

// The advisory lock key the migrations are applied under.
inline constexpr long long kLineMigrationLock = 0x6b786c696e65;  // "kxline"

}  // namespace kx::linedb
