#include <gtest/gtest.h>

#include "TestDir.h"
#include "host/LuUtils.h"
#include "host/OmProcess.h"

namespace {

TEST(OmProcessTest, ShellCharactersAreNotInterpreted) {
    TestDir dir;
    std::string marker = dir.file("pwned");
    struct Case {
        std::string command;
        std::string expect;
    } cases[] = {
        {"echo a;touch " + marker, "a;touch " + marker + "\n"},
        {"echo a | touch " + marker, "a | touch " + marker + "\n"},
        {"echo $(touch " + marker + ")", "$(touch " + marker + ")\n"},
        {"echo `touch " + marker + "` && touch " + marker, "`touch " + marker + "` && touch " + marker + "\n"},
        {"echo $HOME > " + marker, "$HOME > " + marker + "\n"},
        {"echo *", "*\n"},
    };
    for (const auto& c : cases) {
        std::string out, err;
        EXPECT_EQ(0, OmProcess::system(c.command, out, err, 0, false)) << c.command << ": " << err;
        EXPECT_EQ(c.expect, out) << c.command;
        EXPECT_FALSE(CLuPath::Exists(marker)) << c.command;
    }
}

TEST(OmProcessTest, QuotesAndEscapesGroupArguments) {
    std::vector<std::string> args;
    ASSERT_TRUE(OmProcess::splitCommand("powermt  check 'force class=symm' \"a b\" c\\ d \"\"", args));
    EXPECT_EQ((std::vector<std::string>{"powermt", "check", "force class=symm", "a b", "c d", ""}), args);
    std::string why;
    EXPECT_FALSE(OmProcess::splitCommand("echo 'open", args, &why));
    EXPECT_NE(std::string::npos, why.find("unterminated"));
}

TEST(OmProcessTest, OutputErrorAndStatusAreCaptured) {
    std::string out, err;
    int rc = OmProcess::system("ls /nonexistent-omso-path", out, err, 0, false);
    EXPECT_NE(0, rc);
    EXPECT_TRUE(out.empty());
    EXPECT_NE(std::string::npos, err.find("nonexistent-omso-path")) << err;

    rc = OmProcess::system("ls /nonexistent-omso-path", out, err, 0, true);
    EXPECT_NE(0, rc);
    EXPECT_NE(std::string::npos, out.find("nonexistent-omso-path"));

    EXPECT_EQ(-1, OmProcess::system("", out, err));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(-1, OmProcess::system("no-such-program-omso-xyz arg", out, err));
    EXPECT_NE(std::string::npos, err.find("no-such-program-omso-xyz")) << err;
    EXPECT_EQ(-1, OmProcess::system("echo \"unterminated", out, err));
    EXPECT_EQ(3, OmProcess::system("sh -c 'exit 3'", out, err));
}

}  // namespace
