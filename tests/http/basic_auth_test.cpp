// basic_auth_test.cpp: base64, the Authorization header check and the credentials file's safety checks.
#include "http/basic_auth.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace korvelux::http {
namespace {

// Checks the way from an Authorization header to a yes or no: base64 is decoded, the scheme and
// credentials are compared, and the credentials themselves may come from a file whose mode and
// content are checked first. The file tests share a fixture that makes one temporary file per
// test, and rewrite it with the text and mode of each case.
TEST(Base64, DecodesStandardFormAndRefusesTheRest) {
    EXPECT_EQ(decodeBase64("dXNlcjpwYXNz"), "user:pass");
    EXPECT_EQ(decodeBase64("YQ=="), "a");
    EXPECT_EQ(decodeBase64("YWI="), "ab");
    EXPECT_EQ(decodeBase64(""), "");
    // In turn: a group cut short, one digit that holds only 6 bits and so no whole byte, data
    // after the padding, a character outside the alphabet, padding in front, and padding followed
    // by a digit.
    for (const char *bad : {"YQ=", "Y===", "YQ==YQ==", "dXNl*jpw", "=QQQ", "YQ=a"})
        EXPECT_FALSE(decodeBase64(bad)) << bad;
}

TEST(BasicAuth, AcceptsOnlyTheExactCredentials) {
    // The password has colons of its own, so only the first colon may part it from the user.
    const BasicAuth auth("astro", "s3cret:with:colons");
    // "astro:s3cret:with:colons"
    const std::string good = "YXN0cm86czNjcmV0OndpdGg6Y29sb25z";
    EXPECT_TRUE(auth.accepts("Basic " + good));
    // The scheme's name is matched without regard to case, unlike the user's name in the table
    // below.
    EXPECT_TRUE(auth.accepts("basic " + good));
    const struct {
        std::string header;
        const char *why;
    } refused[] = {
        {"", "no header"},
        {"Basic", "no credentials"},
        {"Bearer " + good, "another scheme"},
        {"Basic YXN0cm86czNjcmV0", "a prefix of the password (astro:s3cret)"},
        {"Basic YXN0cm86czNjcmV0OndpdGg6Y29sb25zIQ==", "the password and more"},
        {"Basic QXN0cm86czNjcmV0OndpdGg6Y29sb25z", "the user in another case"},
        {"Basic !!!!", "not base64"},
    };
    for (const auto &r : refused)
        EXPECT_FALSE(auth.accepts(r.header)) << r.why;
}

class AuthFile : public ::testing::Test {
  protected:
    // mkstemp creates the file and opens it; only the unique name is wanted, so the descriptor is
    // closed at once.
    void SetUp() override {
        char pattern[] = "/tmp/korvelux-alpaca-auth-XXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = pattern;
    }
    void TearDown() override { std::filesystem::remove(path_); }
    void write(const std::string &text, mode_t mode) {
        // The unnamed stream is closed at the end of this statement, so the text is on file before
        // the mode changes. chmod then sets the exact mode, which the umask would otherwise
        // narrow.
        std::ofstream(path_) << text;
        ASSERT_EQ(chmod(path_.c_str(), mode), 0);
    }
    std::string path_;
};

TEST_F(AuthFile, PrivateFileWithOneLineIsRead) {
    write("astro:pa ss\n", 0600);
    const BasicAuth auth = BasicAuth::fromFile(path_);
    EXPECT_EQ(auth.user(), "astro");
    EXPECT_TRUE(auth.accepts("Basic YXN0cm86cGEgc3M=")); // astro:pa ss
}

TEST_F(AuthFile, OnlyTheOwnerMayWriteButTheServiceGroupMayRead) {
    // The packaged service reads a root-owned file through its group (0640).
    for (const mode_t mode : {0600, 0400, 0640, 0440}) {
        write("astro:pa ss\n", mode);
        EXPECT_NO_THROW(BasicAuth::fromFile(path_)) << std::oct << mode;
    }
}

TEST_F(AuthFile, RefusedFilesAndTheirMessagesNeverShowThePassword) {
    const struct {
        const char *text;
        mode_t mode;
        const char *why;
    } cases[] = {
        {"astro:topsecret\n", 0644, "readable by everyone"},
        {"astro:topsecret\n", 0604, "readable by everyone but the group"},
        {"astro:topsecret\n", 0602, "writable by everyone"},
        {"astro:topsecret\n", 0620, "writable by the group"},
        {"astro:topsecret\n", 0660, "readable and writable by the group"},
        {"topsecret\n", 0600, "no user"},
        {":topsecret\n", 0600, "empty user"},
        {"astro:\n", 0600, "empty password"},
        {"", 0600, "empty file"},
    };
    for (const auto &c : cases) {
        write(c.text, c.mode);
        try {
            BasicAuth::fromFile(path_);
            // Reached only if fromFile did not throw. It records the failure without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << c.why << ": accepted";
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(std::string(e.what()).find("topsecret"), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(BasicAuth::fromFile(path_ + ".missing"), std::runtime_error);
    // A directory can be opened for reading on Linux, yet it must be refused like a missing file.
    EXPECT_THROW(BasicAuth::fromFile("/tmp"), std::runtime_error);
}

} // namespace
} // namespace korvelux::http
