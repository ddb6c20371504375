// The line database's settings file and the checks of its connection: what a
// file may hold, which file wins, and that a password or an unreadable
// connection never reaches a bench.
#include "linedb/line_settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "linedb/line_database.h"
#include "records/record_names.h"
#include "tests/support/temp_dir.h"

namespace kx::linedb {
namespace {

using records::HostName;

TEST(LineSettingsTest, FileTextIsReadOrRefusedWithItsLine) {
    const struct {
        const char* text;
        bool ok;
        const char* connection;
        const char* bench;
        // Empty whenever ok is true; otherwise the message starts with the 1-based line number of
        // the first bad line.
        const char* error;
    } cases[] = {
        {"", true, "", "", ""},
        {"# the line\n\nconnection = host=db dbname=line user=bench  \nbench=b-07\n", true,
         "host=db dbname=line user=bench", "b-07", ""},
        {"connection = line # the service\r\n", true, "line", "", ""},
        {"connection = postgresql://bench@db/line\n", true, "postgresql://bench@db/line", "", ""},
        {"bench = b-01\nconnection host=db\n", false, "", "b-01",
         "line 2: unknown setting 'connection host'"},
        {"bench b-01\n", false, "", "", "line 1: expected 'key = value'"},
        {"conection = line\n", false, "", "", "line 1: unknown setting 'conection'"},
        {"retry_seconds = 0\n", false, "", "",
         "line 1: retry_seconds must be a number of seconds from 1 to 3600"},
        // A '#' begins a comment only at the start or after a space or tab,
        // outside a quoted value.
        {"  # connection = x\n\t#bench = y\n", true, "", "", ""},
        {"connection = host=db application_name=line#2\n", true, "host=db application_name=line#2",
         "", ""},
        {"connection = postgresql://db/line?application_name=a#b #c\n", true,
         "postgresql://db/line?application_name=a#b", "", ""},
        {"connection = host=db application_name = 'x # \\' #y'\t# the line\n", true,
         "host=db application_name = 'x # \\' #y'", "", ""},
        {"bench = Joe's bench #2 # by the door\n", true, "", "Joe's bench", ""},
        {"allow_unverified_server = yes please\n", false, "", "",
         "line 1: allow_unverified_server must be yes or no"},
    };
    // SCOPED_TRACE prints the case's text on failure, since the cases have no names.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LineSettings settings;
        std::string error;
        // The fields are compared even when parsing fails, so a regression that clears or
        // half-fills them is caught.
        EXPECT_EQ(ParseLineSettings(c.text, &settings, &error), c.ok);
        EXPECT_EQ(settings.connection, c.connection);
        EXPECT_EQ(settings.bench, c.bench);
        EXPECT_EQ(error, c.error);
    }
}

// Files are given in order and each later file overrides only the keys it sets; a key it does not
// mention keeps the earlier file's value.
TEST(LineSettingsTest, UserFileOverridesTheSystemFileKeyByKey) {
    const test::TempDir temp;
    const auto system = temp.path() / "etc.conf";
    const auto user = temp.path() / "user.conf";
    std::ofstream(system) << "connection = service=line\nbench = bench-07\n";
    std::ofstream(user) << "bench = bench-08\n";
    LineSettings settings;
    std::string error;
    // A path that does not exist is skipped without an error, so it neither fails the load nor
    // resets anything.
    ASSERT_TRUE(LoadLineSettings({system, temp.path() / "missing.conf", user}, &settings, &error))
        << error;
    // Connection comes from the system file and bench from the user file: the two merge key by key
    // rather than one file replacing the other.
    EXPECT_EQ(settings.connection, "service=line");
    EXPECT_EQ(settings.bench, "bench-08");
    EXPECT_FALSE(settings.allow_unverified_server);
    // std::ofstream truncates by default, so the user file now holds only this line.
    std::ofstream(user) << "allow_unverified_server = yes\n";
    ASSERT_TRUE(LoadLineSettings({system, user}, &settings, &error)) << error;
    EXPECT_TRUE(settings.allow_unverified_server);

    // With no readable file the settings stay at their defaults: not enabled, and bench falls back
    // to the host's name.
    LineSettings none;
    ASSERT_TRUE(LoadLineSettings({temp.path() / "missing.conf"}, &none, &error));
    EXPECT_FALSE(none.Enabled());
    EXPECT_EQ(none.bench, HostName());

    std::ofstream(user) << "bench bench-08\n";
    LineSettings bad;
    EXPECT_FALSE(LoadLineSettings({system, user}, &bad, &error));
    // A file's parse error is prefixed with that file's path, so the bad file can be found among
    // several.
    EXPECT_EQ(error, user.string() + ": line 1: expected 'key = value'");
}

// CheckLineConnection refuses any connection carrying a password, and DescribeLineConnection gives
// a form fit for display: a bare word becomes service=word, a URI is rewritten as keywords, a
// password is dropped, and unparsable text becomes a fixed placeholder.
TEST(LineSettingsTest, PasswordsAndUnreadableConnectionsAreRefused) {
    const struct {
        const char* connection;
        bool ok;
        const char* described;
    } cases[] = {
        {"host=db dbname=line user=bench", true, "host=db dbname=line user=bench"},
        {"line", true, "service=line"},
        {"postgresql://bench@db:5433/line", true, "host=db port=5433 dbname=line user=bench"},
        {"host=db user=bench password=secret", false, "host=db user=bench"},
        {"postgresql://bench:secret@db/line", false, "host=db dbname=line user=bench"},
        {"host='db", false, "(unreadable connection)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connection);
        std::string error;
        EXPECT_EQ(CheckLineConnection(c.connection, &error), c.ok) << error;
        EXPECT_EQ(DescribeLineConnection(c.connection), c.described);
        // Checked for every case, accepted or refused, so no description ever leaks the password.
        EXPECT_EQ(DescribeLineConnection(c.connection).find("secret"), std::string::npos);
    }
}

// libpq's message on a connection it cannot parse quotes the text, which
// may be a password: the error names the fault and libpq's keywords only.
TEST(LineSettingsTest, AnUnreadableConnectionIsNamedWithoutItsText) {
    // secret is a piece of the text that must not appear in the error; said is a piece that must,
    // naming the fault.
    const struct {
        const char* connection;
        const char* secret;
        const char* said;
    } cases[] = {
        {"password=Summer 2026!", "2026!", "missing \"=\" after \"...\""},
        {"host=db password=Summer 2026", "2026", "missing \"=\" after \"...\""},
        {"postgresql://bench:S%zzecret@db/line", "zzecret", "invalid percent-encoded token"},
        {"postgresql://bench:S%00ecret@db/line", "ecret", "forbidden value %00"},
        {"postgresql://bench:S%65cret@[::1/line?bad", "S%65cret", "IPv6 host address"},
        {"postgresql://bench:S%65cret@db/line?bad", "bad", "URI query parameter"},
        {"host=db passwrd=Summer", "passwrd", "invalid connection option"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connection);
        std::string error;
        EXPECT_FALSE(CheckLineConnection(c.connection, &error));
        EXPECT_EQ(error.find(c.secret), std::string::npos) << error;
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
        // Every such error says its text is not shown, so the reader knows it was withheld on
        // purpose.
        EXPECT_NE(error.find("not shown"), std::string::npos) << error;
    }
    // Here the text holds no password, and the error keeps libpq's wording in full, quoting the
    // keyword sslmode.
    std::string error;
    EXPECT_FALSE(CheckLineConnection("host=db sslmode", &error));
    EXPECT_EQ(error, "missing \"=\" after \"sslmode\" in connection info string");
}

}  // namespace
}  // namespace kx::linedb
