#include "platform/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* lookup(const std::string& name) {
    return zplat::environment_value(name.data(), name.size());
}

TEST(Environment, ExactNameFirstThenAnyCase) {
    setenv("ZorvaEnvTestMixed", "mixed", 1);
    setenv("ZORVAENVTESTMIXED", "upper", 1);
    EXPECT_STREQ(lookup("ZorvaEnvTestMixed"), "mixed");
    EXPECT_STREQ(lookup("ZORVAENVTESTMIXED"), "upper");
    // No exact spelling: one of the two, whichever the environment lists first.
    const char* any = lookup("zorvaenvtestmixed");
    ASSERT_NE(any, nullptr);
    EXPECT_TRUE(std::strcmp(any, "mixed") == 0 || std::strcmp(any, "upper") == 0);
    unsetenv("ZorvaEnvTestMixed");
    unsetenv("ZORVAENVTESTMIXED");
    EXPECT_EQ(lookup("zorvaenvtestmixed"), nullptr);
}

TEST(Environment, NameIsCountedAndWholeAndEmptyValueIsSet) {
    setenv("ZORVA_ENV_T", "", 1);
    setenv("ZORVA_ENV_TWO", "two", 1);
    // Only the counted bytes are the name: a prefix of a longer name does not match it.
    EXPECT_STREQ(zplat::environment_value("ZORVA_ENV_TWO!", 13), "two");
    EXPECT_STREQ(lookup("zorva_env_t"), "");
    EXPECT_EQ(lookup("ZORVA_ENV_TW"), nullptr);
    unsetenv("ZORVA_ENV_T");
    unsetenv("ZORVA_ENV_TWO");
}

TEST(Environment, NamesThatCannotBeVariablesAreNotFound) {
    setenv("ZORVA_ENV_EQ", "x", 1);
    EXPECT_EQ(lookup(""), nullptr);
    EXPECT_EQ(lookup("ZORVA_ENV_EQ=x"), nullptr);
    EXPECT_EQ(zplat::environment_value("ZORVA_ENV_EQ\0", 13), nullptr);
    EXPECT_EQ(zplat::environment_value(nullptr, 3), nullptr);
    unsetenv("ZORVA_ENV_EQ");
}

} // namespace
