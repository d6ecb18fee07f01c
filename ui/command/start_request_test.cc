/*
 * Checks how start arguments become a request by calling the functions directly, with no window.
 * One table drives ReadStartRequest through commands, plain files, help, version and refusals;
 * shorter tests then cover wording, absolute paths, the waiting title and exit codes. None of the
 * named files is created here, so reading a request must not depend on their existing.
 */
#include "ui/command/start_request.h"

#include <gtest/gtest.h>

#include <regex>

namespace zorvane {
namespace {

using Action = StartRequest::Action;
using Paths = std::vector<std::filesystem::path>;

const std::filesystem::path kHere = std::filesystem::current_path();

TEST(StartRequestTest, Actions) {
  struct Case {
    Paths arguments;
    Action action;
    // In the order expected back: a command's files are sorted, so "a.XML.PHP" comes first though
    // given second.
    Paths files;  // relative to kHere
  } cases[] = {
      {{}, Action::kWindow, {}},
      {{"b.txt", "a.xml.php"}, Action::kWindow, {"b.txt", "a.xml.php"}},  // kept as given
      {{"--encode", "b.xml.php", "a.XML.PHP"}, Action::kEncode, {"a.XML.PHP", "b.xml.php"}},
      {{"x.xml.php", "--decode"}, Action::kDecode, {"x.xml.php"}},
      {{"--decode", "--decode", "a.xml.php"}, Action::kDecode, {"a.xml.php"}},
      // A file named twice, even as another spelling, is rewritten once.
      {{"--decode", "a.xml.php", "./a.xml.php", "d/../a.xml.php"}, Action::kDecode, {"a.xml.php"}},
      {{"--encode", "--", "-x.xml.php"}, Action::kEncode, {"-x.xml.php"}},
      {{"--help", "--bogus"}, Action::kHelp, {}},
      {{"/?"}, Action::kHelp, {}},
      {{"--version", "--bogus"}, Action::kVersion, {}},
      {{"--encode", "a.xml.php", "--version"}, Action::kVersion, {}},
      {{"--bogus"}, Action::kRefused, {}},
      {{"a.xml.php", "-e"}, Action::kRefused, {}},
      {{"--encode"}, Action::kRefused, {}},
      {{"--encode", "a.xml.php", "--decode"}, Action::kRefused, {}},
      {{"--encode", "a.xml.php", "notes.txt"}, Action::kRefused, {}},
      {{"--encode", ".xml.php"}, Action::kRefused, {}},
  };
  for (const Case& c : cases) {
    // All cases share the same checks, so a failure has to show which arguments it came from.
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const StartRequest request = ReadStartRequest(c.arguments, kHere);
    EXPECT_EQ(request.action, c.action);
    Paths expected;
    // Normalising folds "d/../a.xml.php" into "a.xml.php" under kHere, the single spelling a
    // command's files must have.
    for (const auto& file : c.files) expected.push_back((kHere / file).lexically_normal());
    // Plain files are only made absolute: path equality compares spelling, so sorting or
    // normalising them here would hide a change in what the window receives.
    if (c.action == Action::kWindow) {
      expected.clear();
      for (const auto& file : c.files) expected.push_back(kHere / file);
    }
    EXPECT_EQ(request.files, expected);
    const bool boxed = c.action == Action::kHelp || c.action == Action::kRefused;
    // Empty exactly for kWindow, kEncode and kDecode; the other three actions must carry text.
    EXPECT_EQ(request.message.empty(), !boxed && c.action != Action::kVersion);
    if (c.action == Action::kVersion) {
      // regex_match needs the whole message to fit, so even a trailing newline fails.
      EXPECT_TRUE(std::regex_match(request.message, std::regex(R"(Zorvane \d+\.\d+\.\d+)")))
          << request.message;
    }
    if (boxed) {
      EXPECT_NE(request.message.find("--decode FILE"), std::string::npos);
    }
  }
}

TEST(StartRequestTest, RefusalNamesTheFault) {
  EXPECT_NE(ReadStartRequest({"--frobnicate"}, kHere).message.find("--frobnicate"),
            std::string::npos);
  EXPECT_NE(ReadStartRequest({"--encode", "n.txt"}, kHere).message.find("n.txt"),
            std::string::npos);
}

TEST(StartRequestTest, AbsoluteFilesStayWhereTheyAre) {
  const auto elsewhere = (kHere / "sub" / "z.xml.php").lexically_normal();
  // The working folder differs from the file's own, so a wrongly joined path would show.
  EXPECT_EQ(ReadStartRequest({"--decode", elsewhere}, kHere / "other").files, Paths{elsewhere});
}

// The windows' tests measure the title; this is what both rely on: Qt adds
// the program's name to a title that does not end with it.
TEST(StartRequestTest, WaitingTitleCountsFirstAndNamesZorvaneOnceAtTheEnd) {
  for (std::size_t count : {1U, 2U, 1000U}) {
    const std::string title = WaitingTitle(count);
    EXPECT_TRUE(title.starts_with(std::to_string(count) + " ")) << title;
    EXPECT_TRUE(title.ends_with(" - Zorvane")) << title;
    // The ending checked above proves the name is present, so equal positions mean exactly one
    // occurrence.
    EXPECT_EQ(title.find("Zorvane"), title.rfind("Zorvane")) << title;
  }
}

TEST(StartRequestTest, ExitCodes) {
  EXPECT_EQ(ExitCodeOf(true, false), 0);
  EXPECT_EQ(ExitCodeOf(false, true), 1);
  EXPECT_EQ(ExitCodeOf(false, false), 2);
}

}  // namespace
}  // namespace zorvane
