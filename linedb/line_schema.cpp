#include "linedb/line_schema.h"

namespace kx::linedb {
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

// Version 2: what only the server may write.
// - Schema public: no role but its owner may create objects there.
//   PostgreSQL before 15 let every role create in public, in each database;
//   a REVOKE run elsewhere (in database postgres) leaves this one open. A
//   role that may not revoke it (public owned by the superuser, as those
//   versions make it) stops the migration and says what to run.
// - received_at: always the server's clock, whatever an INSERT gives.
// - A bench login in the group kx_bench_named (one login per bench, named
//   as the bench) adds rows under its own name only. Logins outside that
//   group (a line whose benches share one role) add as before; everyone
//   with SELECT reads every row.
constexpr std::string_view kVersion2 = R"sql(
DO $public$
DECLARE
    owner_role oid;
BEGIN
    SELECT nspowner INTO owner_role FROM pg_namespace WHERE nspname = 'public';
    IF owner_role IS NULL THEN
        RETURN;
    ELSIF pg_has_role(current_user, owner_role, 'USAGE') THEN
        REVOKE CREATE ON SCHEMA public FROM PUBLIC;
    ELSIF EXISTS (SELECT FROM pg_namespace n,
                         aclexplode(coalesce(n.nspacl, acldefault('n', n.nspowner))) a
                  WHERE n.nspname = 'public' AND a.grantee = 0 AND a.privilege_type = 'CREATE') THEN
        RAISE EXCEPTION 'every role may create objects in schema public of database %',
            current_database()
            USING HINT = 'as the superuser, connected to that database: '
                         'REVOKE CREATE ON SCHEMA public FROM PUBLIC; then apply the schema again';
    END IF;
END
$public$;

CREATE FUNCTION kx_line.stamp_received() RETURNS trigger
    LANGUAGE plpgsql AS $stamp$
BEGIN
    NEW.received_at := clock_timestamp();
    RETURN NEW;
END
$stamp$;

CREATE TRIGGER units_received_at BEFORE INSERT ON kx_line.units
    FOR EACH ROW EXECUTE FUNCTION kx_line.stamp_received();

ALTER TABLE kx_line.units ENABLE ROW LEVEL SECURITY;

CREATE POLICY units_read ON kx_line.units FOR SELECT USING (true);

CREATE POLICY units_add ON kx_line.units FOR INSERT WITH CHECK (
    bench = session_user
    OR NOT coalesce((SELECT pg_has_role(session_user, r.oid, 'MEMBER')
                     FROM pg_roles r WHERE r.rolname = 'kx_bench_named'), false));
)sql";

// Version 3: whether the unit's scan was accepted, as the day file's
// identity_accepted. Rows from stations that did not send it stay NULL (not
// known: such a station also recorded units nobody scanned, so true would
// claim what nobody knows); the views count them as before. A unit
// programmed without an accepted identity (false) is no PASS of that
// identity: repeated_identities counts it apart (unaccepted) and marks it in
// records, and still lists an identity two units passed with, since both
// carry it.
constexpr std::string_view kVersion3 = R"sql(
ALTER TABLE kx_line.units ADD COLUMN identity_accepted boolean;

COMMENT ON COLUMN kx_line.units.identity_accepted IS
    'false: judged without an accepted scan, programmed with what the entry fields held; '
    'NULL: sent by a station that did not say';

CREATE OR REPLACE VIEW kx_line.yield_per_bench_hour AS
SELECT bench,
       date_trunc('hour', ended_at) AS hour,
       count(*) AS units,
       count(*) FILTER (WHERE outcome = 'PASS') AS passed,
       count(*) FILTER (WHERE outcome = 'FAIL') AS failed,
       count(*) FILTER (WHERE outcome = 'incomplete') AS incomplete,
       round(100.0 * count(*) FILTER (WHERE outcome = 'PASS')
             / nullif(count(*) FILTER (WHERE outcome <> 'incomplete'), 0), 1) AS yield_percent,
       count(*) FILTER (WHERE outcome = 'PASS' AND identity_accepted = false)
           AS passed_unaccepted
FROM kx_line.units
GROUP BY bench, date_trunc('hour', ended_at);

CREATE OR REPLACE VIEW kx_line.repeated_identities AS
SELECT 'WAN MAC' AS kind, upper(wan_mac) AS identity,
       count(*) FILTER (WHERE identity_accepted IS NOT false) AS passes,
       string_agg(bench || ' ' || to_char(started_at AT TIME ZONE 'UTC',
                  'YYYY-MM-DD"T"HH24:MI:SS"Z"')
                  || CASE WHEN identity_accepted = false THEN ' (identity not accepted)' ELSE '' END,
                  ', ' ORDER BY started_at) AS records,
       count(*) FILTER (WHERE identity_accepted = false) AS unaccepted
FROM kx_line.units
WHERE outcome = 'PASS' AND wan_mac <> ''
GROUP BY upper(wan_mac)
HAVING count(*) > 1
UNION ALL
SELECT 'serial number', serial_number,
       count(*) FILTER (WHERE identity_accepted IS NOT false),
       string_agg(bench || ' ' || to_char(started_at AT TIME ZONE 'UTC',
                  'YYYY-MM-DD"T"HH24:MI:SS"Z"')
                  || CASE WHEN identity_accepted = false THEN ' (identity not accepted)' ELSE '' END,
                  ', ' ORDER BY started_at),
       count(*) FILTER (WHERE identity_accepted = false)
FROM kx_line.units
WHERE outcome = 'PASS' AND serial_number <> ''
GROUP BY serial_number
HAVING count(*) > 1;
)sql";

// Version 4: the fixture of a bench of several fixtures that ran the unit.
// NULL: a station of one unit, or one that did not say.
constexpr std::string_view kVersion4 = R"sql(
ALTER TABLE kx_line.units ADD COLUMN fixture text;

COMMENT ON COLUMN kx_line.units.fixture IS
    'the fixture of the bench that ran the unit; NULL: a bench of one unit';
)sql";

}  // namespace

const std::vector<std::string_view>& LineMigrations() {
    static const std::vector<std::string_view> kMigrations = {kVersion1, kVersion2, kVersion3,
                                                              kVersion4};
    return kMigrations;
}

}  // namespace kx::linedb
