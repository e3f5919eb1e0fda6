// Per-user data protection: sealed bytes open again for the same user only, the key file is
// made private and refused when it is not.
#include "platform/data_protect.h"
#include "platform/last_error.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class DataProtect : public ::testing::Test {
  protected:
    void SetUp() override {
        path = zplat::data_protect_key_path();
        ASSERT_FALSE(path.empty());
        unlink(path.c_str());
    }
    void TearDown() override { unlink(path.c_str()); }
    std::string path;
};

TEST_F(DataProtect, SealedBytesOpenAgainAndTheKeyFileIsPrivate) {
    for (const std::string& plain : {std::string(), std::string("hasło"), std::string(300, '\0')}) {
        std::string sealed, opened;
        ASSERT_TRUE(zplat::protect_data(plain, sealed));
        EXPECT_EQ(sealed.size(), plain.size() + 28);
        ASSERT_TRUE(zplat::unprotect_data(sealed, opened));
        EXPECT_EQ(opened, plain);
    }
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    // Two sealings of one text differ (fresh nonce).
    std::string a, b;
    ASSERT_TRUE(zplat::protect_data("x", a));
    ASSERT_TRUE(zplat::protect_data("x", b));
    EXPECT_NE(a, b);
}

TEST_F(DataProtect, DamagedOrForeignBytesDoNotOpen) {
    std::string sealed, opened = "left";
    ASSERT_TRUE(zplat::protect_data("secret", sealed));
    for (size_t i = 0; i < sealed.size(); ++i) {
        std::string bad = sealed;
        bad[i] ^= 1;
        EXPECT_FALSE(zplat::unprotect_data(bad, opened)) << i;
        EXPECT_EQ(opened, "");
        EXPECT_EQ(zplat::last_error(), zplat::kErrorInvalidData);
    }
    EXPECT_FALSE(zplat::unprotect_data(sealed.substr(0, 27), opened));
    // A new key (another user's, or the file made again) cannot open the old bytes.
    unlink(path.c_str());
    std::string other;
    ASSERT_TRUE(zplat::protect_data("y", other));
    EXPECT_FALSE(zplat::unprotect_data(sealed, opened));
}

TEST_F(DataProtect, AKeyFileOthersCouldReadOrALinkIsRefused) {
    std::string sealed, opened;
    ASSERT_TRUE(zplat::protect_data("secret", sealed));
    const std::string key = bytes_of(path);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    EXPECT_FALSE(zplat::unprotect_data(sealed, opened));
    EXPECT_FALSE(zplat::protect_data("z", opened));
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_TRUE(zplat::unprotect_data(sealed, opened));

    const std::string elsewhere = path + ".real";
    ASSERT_EQ(rename(path.c_str(), elsewhere.c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
    EXPECT_FALSE(zplat::unprotect_data(sealed, opened));
    unlink(path.c_str());
    unlink(elsewhere.c_str());

    if (geteuid() == 0) {
        std::ofstream(path, std::ios::binary) << key;
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(zplat::unprotect_data(sealed, opened));
    }
}

} // namespace
