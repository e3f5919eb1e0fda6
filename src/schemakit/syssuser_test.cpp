#include "schemakit/syssuser.h"

#include "basekit/diag_log_testing.h"
#include "phrasebook/phrasebook_testing.h"
#include "phrasebook/translations.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

using phrasebook_test::maz;

class AdminReset : public zt::TempDirTest {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(tmp.file("ZorvaBASE"));
        std::memset(&user, 0, sizeof user);
    }
    std::string credential_file() const { return tmp.file("ZorvaBASE/admin.credential"); }
    void set_credential(const std::string& text, mode_t mode) {
        tmp.write("ZorvaBASE/admin.credential", text);
        chmod(credential_file().c_str(), mode);
    }
    // Selects a translation of the description.
    void describe(const std::string& utf8) {
        ASSERT_EQ(phrasebook_test::load(phrasebook_test::one_language(
                      "en", 1, {"en.TA_BUILTIN_ADMINISTRATOR_DESCRIPTION=" + utf8})),
                  1);
        ASSERT_EQ(LangSysSetRuntimeLanguage("en"), 1);
    }
    int internal_errors(const logtest::LogCapture& log) const {
        int n = 0;
        for (const std::string& r : log.records())
            n += logtest::place_number(logtest::body(r), "syssuser_buf") > 0;
        return n;
    }
    SysSUser user;
    phrasebook_test::TranslationsReset reset_translations;
};

TEST_F(AdminReset, ZeroRecordBecomesTheAdministrator) {
    describe("Wbudowany administrator");
    set_credential("Tajne-Hasło1\n", 0600);
    logtest::LogCapture log(tmp);
    std::memset(user.head, 0xA5, sizeof user.head);
    std::memset(user.gap, 0x5A, sizeof user.gap);
    SysSUserAdminReset(&user);
    EXPECT_STREQ(user.name, "admin");
    EXPECT_STREQ(user.description, "Wbudowany administrator");
    EXPECT_EQ(user.builtin, 1u);
    EXPECT_STREQ(user.rights, "@H");
    EXPECT_STREQ(user.options, "/f");
    EXPECT_EQ(std::string(user.credential), maz("Tajne-Hasło1"));
    for (uint8_t b : user.head)
        EXPECT_EQ(b, 0xA5);
    EXPECT_EQ(user.gap[0], 0x5A);
    EXPECT_EQ(user.gap[1], 0x5A);
    EXPECT_EQ(internal_errors(log), 0) << log.text();
    EXPECT_EQ(log.text().find("Tajne"), std::string::npos); // the value is never logged
}

TEST_F(AdminReset, RightsAndOptions) {
    describe("Admin");
    struct Case {
        const char* rights;
        const char* want_rights;
        const char* options;
        const char* want_options;
    };
    const Case cases[] = {
        {"@AB", "@ABH", "/x", "/x/f"},
        {"@HX", "@HX", "/f /l", "/f /l-"},
        {"XYZ", "@H", "", "/f"},
        {"@123456789", "@H", "/l", "/l-/f"},
        {"@12345678", "@12345678H", "/f", "/f"},
        {"", "@H", "abcdefghijklmnopqrstuvwxyz123", "/f"}, // 29 + 2 is over 30 characters
    };
    for (const Case& c : cases) {
        std::memset(&user, 0, sizeof user);
        std::strcpy(user.rights, c.rights);
        std::strcpy(user.options, c.options);
        SysSUserAdminReset(&user);
        EXPECT_STREQ(user.rights, c.want_rights) << c.rights;
        EXPECT_STREQ(user.options, c.want_options) << c.options;
    }
    std::memset(&user, 0, sizeof user);
    std::strcpy(user.options, "/l");
    SysSUserAdminReset(&user);
    SysSUserAdminReset(&user);
    EXPECT_EQ(std::string(user.options).rfind("/l--", 0), 0u) << user.options;
}

TEST_F(AdminReset, CredentialFileMustBeTheUsersOwn) {
    describe("Admin");
    set_credential("secret-value\n", 0644);
    logtest::LogCapture log(tmp);
    std::memset(user.credential, 'x', sizeof user.credential);
    SysSUserAdminReset(&user);
    for (char c : user.credential)
        EXPECT_EQ(c, '\0');
    const std::string text = log.text();
    EXPECT_NE(text.find("admin.credential"), std::string::npos) << text;
    EXPECT_NE(text.find("readable or writable by others"), std::string::npos) << text;
    EXPECT_EQ(text.find("secret-value"), std::string::npos);

    chmod(credential_file().c_str(), 0600);
    SysSUserAdminReset(&user);
    EXPECT_STREQ(user.credential, "secret-value");
    EXPECT_EQ(log.text().find("secret-value"), std::string::npos);

    set_credential(std::string(41, 'c') + "\n", 0600);
    SysSUserAdminReset(&user);
    EXPECT_STREQ(user.credential, "");
    set_credential(std::string(40, 'c'), 0600);
    SysSUserAdminReset(&user);
    EXPECT_EQ(std::string(user.credential), std::string(40, 'c'));
    std::filesystem::remove(credential_file());
    SysSUserAdminReset(&user);
    EXPECT_STREQ(user.credential, "");
    EXPECT_NE(log.text().find("missing"), std::string::npos);
}

TEST_F(AdminReset, TextsOverTheirLimitsAreLoggedAndCutToTheField) {
    logtest::LogCapture log(tmp);
    // The table's own text fills the 30 characters allowed exactly.
    SysSUserAdminReset(&user);
    EXPECT_STREQ(user.description, "Wbudowane konto administratora");
    EXPECT_EQ(internal_errors(log), 0) << log.text();
    describe(std::string(95, 'd'));
    SysSUserAdminReset(&user);
    EXPECT_EQ(std::string(user.description), std::string(90, 'd'));
    EXPECT_EQ(user.builtin, 1u);
    EXPECT_EQ(internal_errors(log), 1);
    // Options that fill their field have no room for "/f".
    std::memset(user.options, 'o', 90);
    user.options[90] = '\0';
    SysSUserAdminReset(&user);
    EXPECT_EQ(std::string(user.options), "/f"); // over 30 characters with "/f": "/f" alone
}

} // namespace
