#include "line_schema.h"

namespace kx::records {
namespace {

// Version 1: the units, the supervisor's views and the benches' grants.
// A role kx_bench, when the database has it, may read and add units and
// nothing else; kx_supervisor, when present, may read.
constexpr std::string_view kVersion1 = R"sql(
CREATE SCHEMA kx_line;

CREATE TABLE kx_line.schema_version (
    version    integer PRIMARY KEY,
    applied_at timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE kx_line.units (
    id             uuid PRIMARY KEY,
    bench          text NOT NULL,
    port           text NOT NULL,
    started_at     timestamptz NOT NULL,
    ended_at       timestamptz NOT NULL,
    model          text NOT NULL,
    wan_mac        text NOT NULL,
    serial_number  text NOT NULL,
    outcome        text NOT NULL CHECK (outcome IN ('PASS', 'FAIL', 'incomplete')),
    ended_by       text NOT NULL,
    run_time       interval,
    errors         text NOT NULL,
    console_bytes  bigint NOT NULL CHECK (console_bytes >= 0),
    console_sha256 text NOT NULL,
    zxrouter_crc32 text,
    firmware_crc32 text,
    -- false: a PASS the line's one-PASS rule refused to count
    counted        boolean NOT NULL DEFAULT true,
    received_at    timestamptz NOT NULL DEFAULT clock_timestamp()
);

CREATE INDEX units_pass_wan_mac ON kx_line.units (upper(wan_mac))
    WHERE outcome = 'PASS' AND wan_mac <> '';
CREATE INDEX units_pass_serial_number ON kx_line.units (serial_number)
    WHERE outcome = 'PASS' AND serial_number <> '';
CREATE INDEX units_bench_started ON kx_line.units (bench, started_at);

CREATE VIEW kx_line.yield_per_bench_hour AS
SELECT bench,
       date_trunc('hour', ended_at) AS hour,
       count(*) AS units,
       count(*) FILTER (WHERE outcome = 'PASS') AS passed,
       count(*) FILTER (WHERE outcome = 'FAIL') AS failed,
       count(*) FILTER (WHERE outcome = 'incomplete') AS incomplete,
       round(100.0 * count(*) FILTER (WHERE outcome = 'PASS')
             / nullif(count(*) FILTER (WHERE outcome <> 'incomplete'), 0), 1) AS yield_percent
FROM kx_line.units
GROUP BY bench, date_trunc('hour', ended_at);

CREATE VIEW kx_line.cycle_time AS
WITH ordered AS (
    SELECT bench, ended_at, run_time,
           started_at - lag(started_at) OVER (PARTITION BY bench ORDER BY started_at)
               AS since_previous
    FROM kx_line.units
)
SELECT bench,
       date_trunc('hour', ended_at) AS hour,
       count(*) AS units,
       avg(run_time) AS mean_run_time,
       percentile_cont(0.5) WITHIN GROUP (ORDER BY run_time) AS median_run_time,
       avg(since_previous) FILTER (WHERE since_previous < interval '1 hour') AS mean_cycle
FROM ordered
GROUP BY bench, date_trunc('hour', ended_at);

CREATE VIEW kx_line.repeated_identities AS
SELECT 'WAN MAC' AS kind, upper(wan_mac) AS identity, count(*) AS passes,
       string_agg(bench || ' ' || to_char(started_at AT TIME ZONE 'UTC',
                  'YYYY-MM-DD"T"HH24:MI:SS"Z"'), ', ' ORDER BY started_at) AS records
FROM kx_line.units
WHERE outcome = 'PASS' AND wan_mac <> ''
GROUP BY upper(wan_mac)
HAVING count(*) > 1
UNION ALL
SELECT 'serial number', serial_number, count(*),
       string_agg(bench || ' ' || to_char(started_at AT TIME ZONE 'UTC',
                  'YYYY-MM-DD"T"HH24:MI:SS"Z"'), ', ' ORDER BY started_at)
FROM kx_line.units
WHERE outcome = 'PASS' AND serial_number <> ''
GROUP BY serial_number
HAVING count(*) > 1;

DO $grants$
BEGIN
    IF EXISTS (SELECT FROM pg_roles WHERE rolname = 'kx_bench') THEN
        GRANT USAGE ON SCHEMA kx_line TO kx_bench;
        GRANT SELECT, INSERT ON kx_line.units TO kx_bench;
        GRANT SELECT ON kx_line.schema_version, kx_line.yield_per_bench_hour,
                        kx_line.cycle_time, kx_line.repeated_identities TO kx_bench;
    END IF;
    IF EXISTS (SELECT FROM pg_roles WHERE rolname = 'kx_supervisor') THEN
        GRANT USAGE ON SCHEMA kx_line TO kx_supervisor;
        GRANT SELECT ON ALL TABLES IN SCHEMA kx_line TO kx_supervisor;
    END IF;
END
$grants$;
)sql";

}  // namespace

const std::vector<std::string_view>& LineMigrations() {
    static const std::vector<std::string_view> kMigrations = {kVersion1};
    return kMigrations;
}

}  // namespace kx::records
