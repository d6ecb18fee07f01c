// End-to-end tests of zorvane-cli: the built program run in a child process.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli_runner.h"
#include "tests/temp_dir.h"

namespace zorvane::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string WithBom(std::string_view text) { return std::string(kBom) + std::string(text); }

/// What a rewrite that changes no content makes of `bytes`: a byte-order mark,
/// every line end made CR LF and the last line ended.
std::string Normalized(std::string_view bytes) {
  if (bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());
  std::string out(kBom);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' || bytes[i] == '\n') {
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      out += "\r\n";
    } else {
      out += bytes[i];
    }
  }
  if (!out.ends_with("\r\n") && out.size() > kBom.size()) out += "\r\n";
  return out;
}

std::string Abs(const fs::path& path) { return fs::absolute(path).string(); }

/// How --check lists `path` when its first line that differs is line 1 of
/// the raw document the tests use most.
std::string Listed(const std::string& path) {
  return path + ":1: encode で変わる行: <a><![CDATA[あ]]></a>\n";
}

// --- Usage and exit statuses -------------------------------------------------

struct UsageCase {
  const char* name;
  std::vector<std::string> args;  // "FILE" stands for an existing document
  int status;
  const char* has;  // a part of standard output (status 0) or standard error
};

TEST(CliUsage, ExitStatusesAndNoFileTouchedOnBadUsage) {
  const UsageCase cases[] = {
      {"version", {"--version"}, 0, "1.1.0\n"},
      {"help", {"--help"}, 0, "encode"},
      {"help on hard links", {"--help"}, 0, "other names keep the old content"},
      {"help on owners", {"--help"}, 0, "becomes that user's, and standard error says so"},
      {"help on the case of names", {"--help"}, 0, "exactly on Linux and macOS"},
      {"help on exit statuses", {"--help"}, 0, "2 bad usage, or a file that could"},
      {"a PATH that looks like an option",
       {"encode", "-x.xml.php"},
       2,
       "はオプションとして読まれます。\"--\" から後はオプションになりません: zorvane-cli encode -- "
       "-x.xml.php"},
      {"an empty PATH", {"encode", ""}, 2, "ファイル \"\" は開けません。 名前が空です \n"},
      {"command help", {"decode", "--help"}, 0, "--check"},
      {"no command", {}, 2, ""},
      {"no PATH", {"encode"}, 2, ""},
      {"unknown command",
       {"convert", "FILE"},
       2,
       "コマンド \"convert\" はありません (encode、decode、git-filter、git-setup のどれか)。"},
      {"Windows-style option", {"/help"}, 2, "コマンド \"/help\" はありません"},
      {"unknown option", {"encode", "--force", "FILE"}, 2, ""},
      {"- with another PATH", {"encode", "-", "FILE"}, 2, ""},
      {"- after another PATH", {"decode", "--check", "FILE", "-"}, 2, ""},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string document = "<a><![CDATA[あ]]></a>\n";
    const fs::path file = dir.Write("doc.xml.php", document);
    std::vector<std::string> args = c.args;
    std::ranges::replace(args, std::string("FILE"), file.string());

    const CliResult result = RunCli(args);

    EXPECT_EQ(result.status, c.status);
    if (c.status == 0) {
      EXPECT_THAT(result.out, HasSubstr(c.has));
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_EQ(result.out, "");
      EXPECT_THAT(result.err, StartsWith("zorvane-cli: "));
      EXPECT_THAT(result.err, HasSubstr(c.has));
    }
    EXPECT_EQ(ReadBytes(file), document);
  }
}

TEST(CliUsage, MissingPathFailsBeforeAnyFileIsRewritten) {
  TempDir dir;
  const std::string document = "<a><![CDATA[あ]]></a>\n";
  const fs::path file = dir.Write("doc.xml.php", document);
  const fs::path missing = dir.path() / "missing.xml.php";

  const CliResult result = RunCli({"encode", file.string(), missing.string()});

  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "zorvane-cli: ファイル " + Abs(missing) +
                            " は開けません。 ファイルまたはフォルダーが見つかりません (ENOENT) \n");
  EXPECT_EQ(ReadBytes(file), document);
}

// Runs `script` in /bin/sh with $0 the built zorvane-cli, for redirections
// that the runner's pipes cannot give.
CliResult RunInShell(const std::string& script, std::string_view input = {}) {
  return RunCli({"-c", script, CliProgram().string()}, input, {.program = "/bin/sh"});
}

struct ShellCase {
  const char* name;
  std::string script;  // FILE and DIR stand for a document and its folder
  int status;
  std::string out;
  std::string err;  // DIR stands for the folder
};

TEST(CliStreams, StandardStreamsThatAreFilesFoldersOrFull) {
  const std::string document = "<a><![CDATA[あ]]></a>\n";
  const std::string full =
      "zorvane-cli: <標準出力>: ストリームへの書き込みエラー。ディスクの空き領域が足りません "
      "(ENOSPC)\n";
  const std::string closed =
      "zorvane-cli: <標準出力>: ストリームへの書き込みエラー。ファイル記述子が無効です (EBADF)\n";
  const ShellCase cases[] = {
      // Standard input is read as cat reads it: a regular file's offset ends
      // where the reading ended, so the next reader finds nothing left.
      {"offset after a rewrite", R"({ "$0" encode - >/dev/null; cat; } < FILE)", 0, "", ""},
      {"offset after a check", R"({ "$0" encode --check -; cat; } < FILE)", 0, Listed("-"), ""},
      {"offset before the rewrite", R"({ dd bs=5 count=1 status=none; "$0" encode -; } < FILE)", 0,
       "<a><!" + WithBom("[CDATA[&#x3042;]]></a>\r\n"), ""},
      {"folder on standard input", R"("$0" encode - < DIR)", 2, "",
       "zorvane-cli: ファイル <標準入力> は開けません。 フォルダーです (EISDIR) \n"},
      {"help into a full output", R"("$0" --help > /dev/full)", 2, "", full},
      {"version into a closed output", R"("$0" --version >&-)", 2, "", closed},
      {"check list into a full output", R"("$0" encode --check FILE > /dev/full)", 2, "", full},
      {"document into a full output", R"("$0" encode - < FILE > /dev/full)", 2, "", full},
      {"a SIMD form that does not exist", R"(ZORVANE_SIMD=bogus "$0" encode FILE)", 2, "",
       "zorvane-cli: ZORVANE_SIMD=\"bogus\" は走査コードの形の名前ではありません (scalar、sse2、"
       "avx2 のどれか)。\n"},
  };
  for (const ShellCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir.Write("doc.xml.php", document);
    std::string script = c.script;
    for (const auto& [name, path] : {std::pair{"FILE", file}, std::pair{"DIR", dir.path()}}) {
      if (const std::size_t at = script.find(name); at != std::string::npos)
        script.replace(at, 4, "'" + path.string() + "'");
    }

    const CliResult result = RunInShell(script);

    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(ReadBytes(file), document);
  }
}

TEST(CliStreams, OneEndOfInputEndsTypedInput) {
  // Two lines typed, then Ctrl-D once at the start of a line.
  const CliResult result = RunCli({"encode", "-"}, "<a><![CDATA[あ]]>\n</a>\n\x04",
                                  {.stdin_on_terminal = true, .timeout = std::chrono::seconds(20)});

  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, WithBom("<a><![CDATA[&#x3042;]]>\r\n</a>\r\n"));
}

// --- Rewriting files and standard input ----------------------------------------

struct RewriteCase {
  const char* name;
  const char* command;
  std::string input;
  std::string output;
};

const RewriteCase kRewriteCases[] = {
    {"Japanese encoded", "encode", "<a><![CDATA[あ]]></a>\n",
     WithBom("<a><![CDATA[&#x3042;]]></a>\r\n")},
    {"Japanese decoded", "decode", WithBom("<a><![CDATA[&#x3042;]]></a>\r\n"),
     WithBom("<a><![CDATA[あ]]></a>\r\n")},
    {"specials and mixed line ends", "encode", "x\r<b><![CDATA[a<&>\"b]]></b>\nこ\r\n<c/>",
     WithBom("x\r\n<b><![CDATA[a&lt;&amp;&gt;&quot;b]]></b>\r\nこ\r\n<c/>\r\n")},
    {"named and decimal references decoded", "decode", "<b><![CDATA[&lt;&#12354;&amp;]]></b>",
     WithBom("<b><![CDATA[<あ&]]></b>\r\n")},
    {"empty document", "encode", "", std::string(kBom)},
};

TEST(CliRewrite, RewritesFilesInPlace) {
  for (const RewriteCase& c : kRewriteCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Any file name will do when the file is named directly.
    const fs::path file = dir.Write("page.xml", c.input);

    const CliResult result = RunCli({c.command, file.string()});

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadBytes(file), c.output);
  }
}

TEST(CliRewrite, RewritesStandardInputToStandardOutput) {
  for (const RewriteCase& c : kRewriteCases) {
    SCOPED_TRACE(c.name);

    const CliResult result = RunCli({c.command, "-"}, c.input);

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, c.output);
    EXPECT_EQ(result.err, "");
  }
}

TEST(CliRewrite, InvalidStandardInputIsAnErrorNamingTheOffset) {
  // "あ" in Shift_JIS: 0x82 cannot start a UTF-8 sequence.
  const CliResult result = RunCli({"encode", "-"}, "<a><![CDATA[\x82\xA0]]></a>\n");

  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "zorvane-cli: ファイル <標準入力> は書き換えられません。バイト位置 12 から先は正しい "
            "UTF-8 ではありません。\n");
}

// A file saved as UTF-16 is named so, with what to do, whether it is given
// by path (read whole, or streamed to standard output) or through a pipe.
TEST(CliRewrite, Utf16IsNamedWithWhatToDo) {
  const struct {
    std::string bytes;
    const char* mark;
  } kCases[] = {
      {std::string("\xFF\xFE<\0a\0>\0", 8), "FF FE"},
      {std::string("\xFE\xFF\0<\0a\0>", 8), "FE FF"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mark);
    TempDir dir;
    const fs::path file = dir.Write("u.xml.php", c.bytes);
    const std::string reason =
        std::string(
            "は書き換えられません。UTF-16 で保存されたファイルです (先頭のバイト順マーク ") +
        c.mark +
        ")。書き換えられるのは UTF-8 のファイルだけです。エディターで文字コードを UTF-8 "
        "にして保存し直してください。\n";
    for (const CliResult& result :
         {RunCli({"decode", file.string()}), RunCli({"decode", "--stdout", file.string()}),
          RunCli({"encode", "-"}, c.bytes)}) {
      EXPECT_EQ(result.status, 2);
      EXPECT_EQ(result.out, "");
      EXPECT_THAT(result.err, EndsWith(reason));
    }
    EXPECT_TRUE(ReadBytes(file) == c.bytes);
  }
}

// Input is checked as it is read, in pieces of a mebibyte (64 KiB from a
// pipe): a character cut by a piece's end is valid or invalid as a whole, in
// the file and through standard input alike.
TEST(CliRewrite, CharactersCutByTheReadPiecesAreCheckedWhole) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  const std::string head = "<a><![CDATA[" + std::string(kPiece - 12 - 1, 'x');
  struct Case {
    const char* name;
    std::string tail;
    std::string err_end;  // empty: rewritten
  };
  const Case cases[] = {
      {"valid, cut after its first byte", "\xE3\x81\x82]]></a>\n", ""},
      {"valid four bytes, cut after its first", "\xF0\x9F\x98\x80]]></a>\n", ""},
      {"truncated at the cut", "\xE3\x81]]></a>\n",
       "バイト位置 " + std::to_string(kPiece - 1) + " から先は正しい UTF-8 ではありません。\n"},
      {"surrogate over the cut", "\xED\xA0\x80]]></a>\n",
       "バイト位置 " + std::to_string(kPiece - 1) + " から先は正しい UTF-8 ではありません。\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string document = head + c.tail;
    const fs::path file = dir.Write("cut.xml.php", document);
    const CliResult filter = RunCli({"encode", "-"}, document);
    const CliResult files = RunCli({"encode", file.string()});
    if (c.err_end.empty()) {
      ASSERT_EQ(filter.status, 0) << filter.err;
      ASSERT_EQ(files.status, 0) << files.err;
      EXPECT_TRUE(filter.out == ReadBytes(file));
    } else {
      EXPECT_EQ(filter.status, 2);
      EXPECT_EQ(files.status, 2);
      EXPECT_THAT(filter.err, EndsWith(c.err_end));
      EXPECT_THAT(files.err, EndsWith(c.err_end));
      EXPECT_TRUE(ReadBytes(file) == document);
    }
  }
}

// The whole input is held before anything is written, so it has a limit
// (made small here through the variable the tests may set). A limit that
// the buffer's growth reaches exactly (64 KiB) is checked by reading past it.
TEST(CliRewrite, StandardInputBeyondItsLimitIsRefusedWithNothingWritten) {
  for (const std::size_t limit : {std::size_t{23}, std::size_t{1} << 16}) {
    SCOPED_TRACE(limit);
    const std::string head = "<a><![CDATA[\xE3\x81\x82]]></a>\n";  // 23 bytes
    const std::string document = head + std::string(limit - head.size(), '\n');
    ASSERT_EQ(setenv("ZORVANE_STDIN_LIMIT", std::to_string(limit).c_str(), 1), 0);
    const CliResult exact = RunCli({"encode", "-"}, document);
    const CliResult beyond = RunCli({"encode", "-"}, document + " ");
    const CliResult far_beyond = RunCli({"decode", "-"}, std::string(1 << 20, 'x'));
    unsetenv("ZORVANE_STDIN_LIMIT");

    EXPECT_EQ(exact.status, 0);
    std::string lines;
    for (std::size_t k = head.size(); k < limit; ++k) lines += "\r\n";
    EXPECT_TRUE(exact.out == WithBom("<a><![CDATA[&#x3042;]]></a>\r\n" + lines));
    for (const CliResult* refused : {&beyond, &far_beyond}) {
      EXPECT_EQ(refused->status, 2);
      EXPECT_EQ(refused->out, "");
      EXPECT_EQ(refused->err,
                "zorvane-cli: ファイル <標準入力> "
                "は書き換えられません。入力が標準入力で扱える上限の " +
                    std::to_string(limit) +
                    "バイトを超えています。ファイルのパスを指定してください。\n");
    }
  }
}

TEST(CliRewrite, FileSizeLimitGivesTheWriteErrorAndKeepsTheFile) {
  TempDir dir;
  const std::string document = "<a><![CDATA[" + std::string(4000, 'x') + "]]></a>\n";
  const fs::path file = dir.Write("big.xml.php", document);

  CliOptions options;
  options.limits.file_size = 1024;
  const CliResult result = RunCli({"encode", file.string()}, {}, options);

  EXPECT_EQ(result.status, 2);  // not killed by SIGXFSZ
  // The file and the cause are named, so that a run over many files says
  // which one failed.
  EXPECT_EQ(result.err, "zorvane-cli: " + Abs(file) +
                            ": ストリームへの書き込みエラー。ファイルが大きすぎます (EFBIG)\n");
  EXPECT_EQ(ReadBytes(file), document);
}

TEST(CliRewrite, StandardInputGivesTheBytesOfTheFileAtEveryPieceBoundary) {
  // The output goes out in pieces of 256 KiB. Line ends, sections and
  // references are put at and around each cut (the output runs three bytes
  // ahead of the input when the input has no byte-order mark).
  constexpr std::size_t kPiece = std::size_t{1} << 18;
  const std::string straddlers[] = {
      "\r",
      "\r\n",
      "\r\r\n",
      "\n\r",
      "<![CDATA[\xC3\xA9\"&]]>\r",
      "<![CDATA[&#xE9;&amp;&#13;&#10;&#13;x]]>",
  };
  TempDir dir;
  std::vector<std::pair<fs::path, std::string>> documents;
  for (const bool bom : {false, true}) {
    for (std::size_t s = 0; s < std::size(straddlers); ++s) {
      for (int shift = -6; shift <= 3; ++shift) {
        std::string document = bom ? std::string(kBom) : "";
        for (const std::size_t cut : {kPiece, 2 * kPiece}) {
          const std::size_t at = cut + shift - straddlers[s].size() / 2;
          document.append(at - document.size(), 'a');
          document += straddlers[s];
        }
        document += "b\r";
        const std::string name = std::to_string(bom) + "-" + std::to_string(s) + "-" +
                                 std::to_string(shift + 6) + ".xml.php";
        documents.emplace_back(dir.Write("in/" + name, document), document);
      }
    }
  }
  for (const char* command : {"encode", "decode"}) {
    SCOPED_TRACE(command);
    for (const auto& [path, document] : documents) dir.Write(path, document);

    const CliResult files = RunCli({command, (dir.path() / "in").string()});

    ASSERT_EQ(files.status, 0) << files.err;
    for (const auto& [path, document] : documents) {
      const CliResult filter = RunCli({command, "-"}, document);
      ASSERT_EQ(filter.status, 0) << filter.err;
      EXPECT_TRUE(filter.out == ReadBytes(path))
          << path.filename() << ": " << filter.out.size() << " bytes from standard input, "
          << ReadBytes(path).size() << " from the file";
    }
  }
}

// --- --check -----------------------------------------------------------------------

struct CheckCase {
  const char* name;
  const char* command;
  std::string document;
  std::string where;  // "LINE: TEXT" of the first line that differs; "" when in form
};

TEST(CliCheck, TellsDocumentsNotInFormWhereAndWritesNothing) {
  const std::string long_line = "<a>" + std::string(100, 'x') + "<![CDATA[あいう]]></a>";
  const CheckCase cases[] = {
      {"encoded once", "encode", WithBom("<a><![CDATA[&#x3042;&amp;x]]></a>\r\n"), ""},
      {"no section", "encode", WithBom("<a>あ</a>\r\n"), ""},
      {"empty", "encode", std::string(kBom), ""},
      {"raw non-ASCII", "encode", WithBom("<a>\r\n<b/>\r\n<![CDATA[あ]]></a>\r\n"),
       "3: encode で変わる行: <![CDATA[あ]]></a>"},
      {"bare ampersand", "encode", WithBom("<a><![CDATA[a & b]]></a>\r\n"),
       "1: encode で変わる行: <a><![CDATA[a & b]]></a>"},
      {"bare less-than after a tab", "encode", WithBom("<a>\r\n\t<![CDATA[a<b]]></a>\r\n"),
       "2: encode で変わる行: \"\\t<![CDATA[a<b]]></a>\""},
      {"a long line, cut before a character", "encode", WithBom(long_line + "\r\n"),
       "1: encode で変わる行: " + long_line.substr(0, 118) + "…"},
      {"no byte-order mark", "encode", "<a><![CDATA[x]]></a>\r\n",
       "1: encode で変わる行: <a><![CDATA[x]]></a>"},
      {"LF line ends", "encode", WithBom("<a>\r\n<b>\n<![CDATA[x]]></a>\n"),
       "2: encode で変わる行: <b>"},
      {"a CR alone", "encode", WithBom("<a>\r<![CDATA[x]]></a>\r\n"), "1: encode で変わる行: <a>"},
      {"last line unended", "encode", WithBom("<a>\r\n<![CDATA[x]]></a>"),
       "2: encode で変わる行: <![CDATA[x]]></a>"},
      {"decoded", "decode", WithBom("<a><![CDATA[あ & b <c>]]></a>\r\n"), ""},
      {"reference left", "decode", WithBom("<a/>\r\n<a><![CDATA[&#x3042;]]></a>\r\n"),
       "2: decode で変わる行: <a><![CDATA[&#x3042;]]></a>"},
      {"decoded without byte-order mark", "decode", "<a><![CDATA[あ]]></a>\r\n",
       "1: decode で変わる行: <a><![CDATA[あ]]></a>"},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir.Write("doc.xml.php", c.document);

    const CliResult on_file = RunCli({c.command, "--check", file.string()});
    const CliResult on_input = RunCli({c.command, "--check", "-"}, c.document);

    const bool in_form = c.where.empty();
    EXPECT_EQ(on_file.status, in_form ? 0 : 1);
    EXPECT_EQ(on_file.out, in_form ? "" : file.string() + ":" + c.where + "\n");
    EXPECT_EQ(on_file.err, "");
    EXPECT_EQ(on_input.status, in_form ? 0 : 1);
    EXPECT_EQ(on_input.out, in_form ? "" : "-:" + c.where + "\n");
    EXPECT_EQ(on_input.err, "");
    EXPECT_EQ(ReadBytes(file), c.document);
  }
}

// --- --stdout ------------------------------------------------------------------------

TEST(CliStdout, PrintsEachFileAsTheFilterModeWouldAndWritesNothing) {
  TempDir dir;
  const std::string raw = "<a><![CDATA[あ & <b>]]></a>\n";
  const std::string encoded = WithBom("<a><![CDATA[&#x3042; &amp; &lt;b&gt;]]></a>\r\n");
  const fs::path a = dir.Write("a.xml.php", raw);
  // A name git's textconv gives: not *.xml.php.
  const fs::path b = dir.Write("tmp_b", encoded);
  const fs::path bad = dir.Write("bad.xml.php", "<a>\xff</a>\n");

  const CliResult both = RunCli({"decode", "--stdout", a.string(), b.string()});
  const CliResult filter = RunCli({"decode", "-"}, raw);
  const CliResult short_form = RunCli({"encode", "-c", a.string()});
  const CliResult failing = RunCli({"encode", "--stdout", a.string(), bad.string(), b.string()});
  const CliResult with_check = RunCli({"encode", "--stdout", "--check", a.string()});

  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(both.out, filter.out + WithBom("<a><![CDATA[あ & <b>]]></a>\r\n"));
  EXPECT_EQ(short_form.out, encoded);
  // The first failing file ends the output, as it ends a rewrite.
  EXPECT_EQ(failing.status, 2);
  EXPECT_EQ(failing.out, encoded);
  EXPECT_THAT(failing.err, HasSubstr(Abs(bad)));
  EXPECT_EQ(with_check.status, 2);
  EXPECT_EQ(with_check.out, "");
  EXPECT_EQ(ReadBytes(a), raw);
  EXPECT_EQ(ReadBytes(b), encoded);
}

// --- What encode cannot make ASCII ------------------------------------------

// Lines where encode leaves characters above U+007F inside an XML CDATA
// section are named on standard error once written, and in --check's
// listing; the exit status stays what it was, and decode says nothing.
TEST(CliUnencoded, NamesTheLinesEncodeLeavesNonAsciiOnInEveryMode) {
  const std::string raw =
      "<a><![CDATA[配列[0]は値]]></a>\n<b><![CDATA[あ]]></b>\n<c><![CDATA[一\n二]]></c>\n";
  const std::string encoded = WithBom(
      "<a><![CDATA[&#x914D;&#x5217;[0]は値]]></a>\r\n<b><![CDATA[&#x3042;]]></b>\r\n"
      "<c><![CDATA[一\r\n二]]></c>\r\n");
  TempDir dir;
  const fs::path file = dir.Write("a.xml.php", raw);  // rewritten by the first case
  const fs::path other = dir.Write("b.xml.php", raw);
  const fs::path in_form = dir.Write("c.xml.php", encoded);
  // "PATH:LINE: reason" for the lines 1 (after a "]"), 3 and 4 (over lines).
  const auto named = [](const std::string& path) {
    const std::string bracket =
        "CDATA セクションの途中の「]」で変換が終わり、その後の ASCII でない文字が残っています。";
    const std::string spans =
        "CDATA セクションが複数の行にわたるため、ASCII でない文字が変換されずに残っています。";
    return path + ":1: " + bracket + "\n" + path + ":3: " + spans + "\n" + path + ":4: " + spans +
           "\n";
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {"in place", {"encode", file.string()}, "", 0, "", named(file.string())},
      {"standard streams", {"encode", "-"}, raw, 0, encoded, named("<標準入力>")},
      {"--stdout", {"encode", "--stdout", other.string()}, "", 0, encoded, named(other.string())},
      {"--check, not in form",
       {"encode", "--check", other.string()},
       "",
       1,
       other.string() + ":1: encode で変わる行: <a><![CDATA[配列[0]は値]]></a>\n" +
           named(other.string()),
       ""},
      {"--check, in form",
       {"encode", "--check", in_form.string()},
       "",
       0,
       named(in_form.string()),
       ""},
      {"--check of standard input", {"encode", "--check", "-"}, encoded, 0, named("-"), ""},
      {"decode", {"decode", "-"}, raw, 0, Normalized(raw), ""},
      {"decode --check",
       {"decode", "--check", in_form.string()},
       "",
       1,
       in_form.string() +
           ":1: decode で変わる行: " + "<a><![CDATA[&#x914D;&#x5217;[0]は値]]></a>\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliResult result = RunCli(c.args, c.input);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
  EXPECT_EQ(ReadBytes(file), encoded);
  EXPECT_EQ(ReadBytes(other), raw);
}

// --- Folders -------------------------------------------------------------------------

TEST(CliFolders, WalksFoldersInSortedOrderWithoutFollowingFolderLinks) {
  TempDir dir;
  const std::string raw = "<a><![CDATA[あ]]></a>\n";
  const fs::path root = dir.path() / "docs";
  for (const char* name :
       {"b.xml.php", "a.xml.php", "Z.xml.php", "sub/c.xml.php", "sub/deeper/d.xml.php", "notes.txt",
        "a.xml", "x.xml.php.bak", "elsewhere/e.xml.php"}) {
    dir.Write(fs::path("docs") / name, raw);
  }
  const fs::path named = dir.Write("named.txt", raw);
  const fs::path outside = dir.Write("outside/o.xml.php", raw);
  fs::create_directory_symlink(dir.path() / "outside", root / "link");
  fs::create_directory(root / "empty");

  // --check lists every file it would rewrite, in order.
  const CliResult check = RunCli({"encode", "--check", (root / "sub").string(), root.string(),
                                  named.string(), (root / "a.xml.php").string()});

  const std::string r = root.string();
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, Listed(r + "/sub/c.xml.php") + Listed(r + "/sub/deeper/d.xml.php") +
                           Listed(r + "/Z.xml.php") + Listed(r + "/a.xml.php") +
                           Listed(r + "/b.xml.php") + Listed(r + "/elsewhere/e.xml.php") +
                           Listed(named.string()));
  EXPECT_EQ(check.err, "");

  // A file named twice is still rewritten once: a second encode would escape
  // the ampersands of the first.
  const CliResult encode = RunCli({"encode", root.string(), (root / "a.xml.php").string()});

  EXPECT_EQ(encode.status, 0);
  EXPECT_EQ(encode.err, "");
  const std::string encoded = WithBom("<a><![CDATA[&#x3042;]]></a>\r\n");
  for (const char* name : {"b.xml.php", "a.xml.php", "Z.xml.php", "sub/c.xml.php",
                           "sub/deeper/d.xml.php", "elsewhere/e.xml.php"}) {
    EXPECT_EQ(ReadBytes(root / name), encoded) << name;
  }
  for (const char* name : {"notes.txt", "a.xml", "x.xml.php.bak"}) {
    EXPECT_EQ(ReadBytes(root / name), raw) << name;
  }
  EXPECT_EQ(ReadBytes(outside), raw);
}

// Two hard links of one file named together: it is rewritten once, under
// the first name, rather than refused under the second as changed by
// another program; the save says the other name keeps the old content.
TEST(CliFolders, AHardLinkNamedBesideItsFileIsRewrittenOnce) {
  TempDir dir;
  const std::string raw = "<a><![CDATA[&]]></a>\n";
  const fs::path file = dir.Write("a.xml.php", raw);
  const fs::path link = dir.path() / "b.xml.php";
  fs::create_hard_link(file, link);
  const CliResult encode = RunCli({"encode", file.string(), link.string()});
  EXPECT_EQ(encode.status, 0) << encode.err;
  EXPECT_EQ(ReadBytes(file), WithBom("<a><![CDATA[&amp;]]></a>\r\n"));
  EXPECT_EQ(ReadBytes(link), raw);
  EXPECT_NE(encode.err.find(file.string()), std::string::npos) << encode.err;
}

// A chain of folders deeper than a path may reach (PATH_MAX), with a document
// at the bottom; made, read and removed relative to open folders.
class DeepTree {
 public:
  DeepTree(const fs::path& root, int depth, std::string_view document, std::size_t name_length)
      : root_(root), depth_(depth), name_(name_length, 'd') {
    std::vector<int> fds = Open(true);
    const int fd = openat(fds.back(), kFile, O_CREAT | O_WRONLY | O_EXCL | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, document.data(), document.size()), static_cast<ssize_t>(document.size()));
    close(fd);
    Close(fds);
  }
  ~DeepTree() {
    std::vector<int> fds = Open(false);
    unlinkat(fds.back(), kFile, 0);
    for (std::size_t i = fds.size() - 1; i > 0; --i) {
      close(fds[i]);
      fds[i] = -1;
      unlinkat(fds[i - 1], name_.c_str(), AT_REMOVEDIR);
    }
    Close(fds);
  }
  DeepTree(const DeepTree&) = delete;
  DeepTree& operator=(const DeepTree&) = delete;

  std::string Document() const {
    std::vector<int> fds = Open(false);
    std::string bytes;
    const int fd = openat(fds.back(), kFile, O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    for (ssize_t got; fd >= 0 && (got = read(fd, buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, got);
    close(fd);
    Close(fds);
    return bytes;
  }
  const std::string& name() const { return name_; }

 private:
  static constexpr const char* kFile = "x.xml.php";

  // The open folders from the root down, made first when `make`.
  std::vector<int> Open(bool make) const {
    std::vector<int> fds{open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    for (int i = 0; i < depth_; ++i) {
      if (make) {
        EXPECT_EQ(mkdirat(fds.back(), name_.c_str(), 0755), 0);
      }
      fds.push_back(openat(fds.back(), name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    return fds;
  }
  static void Close(const std::vector<int>& fds) {
    for (const int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }

  fs::path root_;
  int depth_;
  std::string name_;
};

// Folders are walked relative to open folders: neither the depth nor the
// length of the paths stops a run.
TEST(CliFolders, TreesDeeperAndLongerThanAPathMayBeAreRewritten) {
  const std::string raw = "<a><![CDATA[あ]]></a>\n";
  const std::string encoded = WithBom("<a><![CDATA[&#x3042;]]></a>\r\n");
  struct Case {
    int depth;
    std::size_t name_length;
  };
  // 21 folders of 200 bytes: the file's path is longer than PATH_MAX (4096);
  // 300 folders of one byte: deeper than any path a user types.
  for (const Case c : {Case{21, 200}, Case{300, 1}}) {
    SCOPED_TRACE(c.depth);
    TempDir dir;
    const fs::path top = dir.Write("top.xml.php", raw);
    const DeepTree tree(dir.path(), c.depth, raw, c.name_length);
    const CliResult check = RunCli(
        {"-c", "cd \"$1\" && \"$0\" encode --check .", CliProgram().string(), dir.path().string()},
        {}, {.program = "/bin/sh"});
    EXPECT_EQ(check.status, 1) << check.err;
    EXPECT_THAT(check.out, StartsWith("./" + tree.name() + "/" + tree.name() + "/"));
    EXPECT_THAT(check.out, EndsWith("/x.xml.php" + Listed("") + Listed("./top.xml.php")));
    EXPECT_EQ(check.err, "");

    const CliResult encode =
        RunCli({"-c", "cd \"$1\" && \"$0\" encode .", CliProgram().string(), dir.path().string()},
               {}, {.program = "/bin/sh"});
    EXPECT_EQ(encode.status, 0) << encode.err;
    EXPECT_EQ(encode.err, "");
    EXPECT_EQ(ReadBytes(top), encoded);
    EXPECT_EQ(tree.Document(), encoded);
  }
}

// Names reach the terminal quoted when they hold control characters (an
// escape sequence, a line end), and paths show no "/./".
TEST(CliMessages, NamesAreQuotedAndPathsPlain) {
  TempDir dir;
  const std::string raw = "<a><![CDATA[あ]]></a>\n";
  dir.Write("e\033[31mx\n.xml.php", raw);
  const fs::path bad = dir.Write("sub/bad\t.xml.php", "<a>\x82</a>\n");
  const std::string d = dir.path().string();

  const CliResult check = RunCli({"encode", "--check", d + "/."});
  EXPECT_EQ(check.status, 2);
  EXPECT_EQ(check.out, Listed("\"" + d + "/e\\033[31mx\\n.xml.php\""));
  EXPECT_EQ(check.err,
            "zorvane-cli: ファイル \"" + d +
                "/sub/bad\\t.xml.php\" は書き換えられません。バイト位置 3 から先は正しい "
                "UTF-8 ではありません。\n");
  const CliResult plain = RunCli({"encode", d + "/./sub/../sub/./bad\t.xml.php"});
  EXPECT_EQ(plain.status, 2);
  EXPECT_THAT(plain.err,
              StartsWith("zorvane-cli: ファイル \"" + d + "/sub/../sub/bad\\t.xml.php\""));
  EXPECT_EQ(ReadBytes(bad), "<a>\x82</a>\n");
}

// A save by a user who is not the file's owner (a group-writable folder
// shared by a team) cannot give the new file back to its owner: the save
// goes on, and standard error names the file and its new owner.
TEST(CliOwners, ChangedOwnerIsToldOnStandardError) {
  if (!SwitchesUser()) GTEST_SKIP() << "needs root, to give files away and to run as nobody";
  TempDir dir;
  const std::string raw = "<a><![CDATA[あ]]></a>\n";
  const fs::path shared = dir.path() / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(chown(shared.c_str(), 0, 65534), 0);  // root:nogroup
  ASSERT_EQ(chmod(shared.c_str(), 02775), 0);
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
  const fs::path file = dir.Write("shared/doc.xml.php", raw);
  ASSERT_EQ(chown(file.c_str(), 1, 65534), 0);  // daemon:nogroup
  ASSERT_EQ(chmod(file.c_str(), 0664), 0);

  const CliResult run = RunCli({"encode", file.string()}, {}, {.limits = {.unprivileged = true}});

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "zorvane-cli: ファイル " + file.string() +
                         " の所有者が daemon:nogroup から nobody:nogroup に変わりました。\n");
  EXPECT_EQ(ReadBytes(file), WithBom("<a><![CDATA[&#x3042;]]></a>\r\n"));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(st.st_gid, 65534u);
}

// --- The first error ends the run --------------------------------------------

struct FailingThirdCase {
  const char* name;
  bool check;
  std::string third;  // the third file's bytes
  fs::perms third_perms;
  std::string err_start;  // "PATH" stands for the third file's absolute path
  std::string err_end;
  bool exact;  // the message is err_start + err_end
};

TEST(CliErrors, FirstErrorEndsTheRunAtTheThirdOfFiveFiles) {
  const std::string raw = "<a><![CDATA[あ]]></a>\n";
  const std::string shift_jis = "<a><![CDATA[\x82\xA0]]></a>\n";
  const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write;
  // A rewrite says where it stopped.
  const std::string stopped =
      "選んだ 5 個のファイルのうち 2 個を書き換えました。ファイル PATH "
      "とそれより後のファイルは変更していません。\n";
  const FailingThirdCase cases[] = {
      {"read-only", false, raw, fs::perms::owner_read,
       "zorvane-cli: ファイル \"PATH\" を作成できません。",
       "読み取り専用のファイルです\n" + stopped, true},
      {"Shift_JIS", false, shift_jis, rw, "zorvane-cli: ファイル PATH は書き換えられません。",
       "バイト位置 12 から先は正しい UTF-8 ではありません。\n" + stopped, true},
      {"unreadable, checked", true, raw, fs::perms::none,
       "zorvane-cli: ファイル PATH は開けません。 ", "アクセスが拒否されました (EACCES) \n", true},
      {"Shift_JIS, checked", true, shift_jis, rw,
       "zorvane-cli: ファイル PATH は書き換えられません。",
       "バイト位置 12 から先は正しい UTF-8 ではありません。\n", true},
  };
  for (const FailingThirdCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<fs::path> files;
    for (int i = 1; i <= 5; ++i) {
      files.push_back(dir.Write("work/" + std::to_string(i) + ".xml.php", i == 3 ? c.third : raw));
    }
    GiveToUnprivilegedUser(dir.path() / "work");
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(files[2], c.third_perms);
    std::vector<std::string> args{"encode"};
    if (c.check) args.push_back("--check");
    for (const fs::path& file : files) args.push_back(file.string());

    const CliResult result = RunCli(args, {}, {.limits = {.unprivileged = true}});

    std::string err_start = c.err_start, err_end = c.err_end;
    for (std::string* text : {&err_start, &err_end}) {
      for (std::size_t at; (at = text->find("PATH")) != std::string::npos;)
        text->replace(at, 4, Abs(files[2]));
    }
    EXPECT_EQ(result.status, 2);
    EXPECT_THAT(result.err, StartsWith(err_start));
    EXPECT_THAT(result.err, EndsWith(err_end));
    if (c.exact) {
      EXPECT_EQ(result.err, err_start + err_end);
    }
    fs::permissions(files[2], rw);
    for (std::size_t i = 0; i < files.size(); ++i) {
      const bool rewritten = !c.check && i < 2;
      EXPECT_EQ(ReadBytes(files[i]), rewritten ? WithBom("<a><![CDATA[&#x3042;]]></a>\r\n")
                                     : i == 2  ? c.third
                                               : raw)
          << files[i];
    }
    EXPECT_EQ(result.out, c.check ? Listed(files[0].string()) + Listed(files[1].string()) : "");
  }
}

// --- Progress -------------------------------------------------------------------------

// What stays on the terminal's line once each CR has moved back to its start.
std::string LineLeft(std::string_view written) {
  std::string line;
  std::size_t column = 0;
  for (const char ch : written) {
    if (ch == '\r') {
      column = 0;
      continue;
    }
    if (column < line.size()) {
      line[column] = ch;
    } else {
      line += ch;
    }
    ++column;
  }
  return line;
}

TEST(CliProgress, ShowsProgressOnATerminalAndClearsIt) {
  TempDir dir;
  std::vector<std::string> args{"encode"};
  for (const char* name : {"1.xml.php", "2.xml.php", "3.xml.php"}) {
    args.push_back(dir.Write(name, "<a/>\n").string());
  }

  const CliResult result = RunCli(args, {}, {.stderr_on_terminal = true});

  EXPECT_EQ(result.status, 0);
  // The first file is drawn at once; the others only when a tenth of a
  // second has passed since.
  EXPECT_THAT(result.err, StartsWith("\r[1/3] " + args[1]));
  const std::string line = LineLeft(result.err);
  EXPECT_EQ(line.find_first_not_of(' '), std::string::npos) << line;
  EXPECT_EQ(result.err.find('\n'), std::string::npos);
}

TEST(CliProgress, ShowsHowFarALargeFileHasGot) {
  TempDir dir;
  std::string document;
  while (document.size() < (std::size_t{48} << 20)) {
    document += "<s><![CDATA[日本語のテキスト & <b>ü</b> 😀]]></s>\n";
  }
  const fs::path file = dir.Write("large.xml.php", document);

  const CliResult result = RunCli({"encode", file.string()}, {}, {.stderr_on_terminal = true});

  ASSERT_EQ(result.status, 0) << result.err;
  // "[1/1] p% path" drawn over and over; some of them inside the file.
  std::vector<int> shares;
  const std::string prefix = "\r[1/1] ";
  for (std::size_t at = result.err.find(prefix); at != std::string::npos;
       at = result.err.find(prefix, at + 1)) {
    const std::string_view rest = std::string_view(result.err).substr(at + prefix.size());
    const std::size_t end = rest.find("% ");
    ASSERT_NE(end, std::string_view::npos) << rest.substr(0, 40);
    EXPECT_EQ(rest.substr(end + 2, file.string().size()), file.string());
    shares.push_back(std::stoi(std::string(rest.substr(0, end))));
  }
  ASSERT_FALSE(shares.empty());
  EXPECT_TRUE(std::ranges::is_sorted(shares));
  EXPECT_TRUE(std::ranges::any_of(shares, [](int share) { return share > 0 && share < 100; }))
      << ::testing::PrintToString(shares);
  EXPECT_EQ(LineLeft(result.err).find_first_not_of(' '), std::string::npos);
}

// --- Real documents --------------------------------------------------------------

struct EncodeChange {
  const char* file;
  const char* from;  // the one change encode makes besides byte-order mark and
  const char* to;    // line ends; "" when there is none
};

// What encode tells of a document it wrote as `encoded`, named `path`, by a
// plain reading of XML: each line with a byte above 0x7F between a
// "<![CDATA[" and the next "]]>" as "PATH:LINE", the first ten of them, then
// "PATH +N" for the N more. Standard error's lines are cut the same way.
std::vector<std::string> UnencodedModel(const std::string& path, std::string_view encoded) {
  std::vector<std::string> named;
  std::size_t count = 0;
  std::size_t last_line = 0;
  std::size_t line = 1;
  std::size_t counted = 0;
  for (std::size_t at = 0; (at = encoded.find("<![CDATA[", at)) != std::string_view::npos;) {
    const std::size_t end = std::min(encoded.find("]]>", at + 9), encoded.size());
    for (std::size_t k = at + 9; k < end; ++k) {
      if (static_cast<unsigned char>(encoded[k]) < 0x80) continue;
      line += static_cast<std::size_t>(
          std::count(encoded.begin() + static_cast<std::ptrdiff_t>(counted),
                     encoded.begin() + static_cast<std::ptrdiff_t>(k), '\n'));
      counted = k;
      if (line == last_line) continue;
      last_line = line;
      if (++count <= 10) named.push_back(path + ":" + std::to_string(line));
    }
    at = end;
  }
  if (count > 10) named.push_back(path + " +" + std::to_string(count - 10));
  return named;
}

std::vector<std::string> UnencodedTold(const std::string& err) {
  std::vector<std::string> told;
  std::size_t from = 0;
  for (std::size_t end; (end = err.find('\n', from)) != std::string::npos; from = end + 1) {
    const std::string line = err.substr(from, end - from);
    constexpr std::string_view kMore = ": ほかに ";
    const std::size_t more = line.find(kMore);
    if (more == std::string::npos) {
      told.push_back(line.substr(0, line.find(": ")));
    } else {
      const std::size_t number = more + kMore.size();
      told.push_back(line.substr(0, more) + " +" +
                     line.substr(number, line.find(' ', number) - number));
    }
  }
  return told;
}

TEST(CliRealDocuments, EncodeThenDecodeGivesTheDocumentsBack) {
  // In the first three every CDATA section spans lines, so the search finds
  // none; the CRLF export's contents are plain ASCII but for one comment,
  // which holds markup and a reference.
  const EncodeChange only_form_changes[] = {
      {"rss1-ja-hatena-sample-plagger.xml", "", ""},
      {"rss1-ja-mixed-eol-plagger.xml", "", ""},
      {"widget-info-ko-ja-zh-ru-crlf-xe.xml", "", ""},
      {"wxr-ascii-crlf-valid-1.1.xml",
       "comment.<br />To delete a comment, just log in and view the post&#039;s",
       "comment.&lt;br /&gt;To delete a comment, just log in and view the post&amp;#039;s"},
  };
  TempDir dir;
  std::vector<std::pair<fs::path, std::string>> documents;
  for (const auto& entry : fs::directory_iterator(RealDataDir())) {
    if (entry.path().extension() != ".xml") continue;
    const std::string bytes = ReadBytes(entry.path());
    documents.emplace_back(dir.Write(entry.path().filename().string() + ".php", bytes), bytes);
  }
  ASSERT_GE(documents.size(), 15u);

  const CliResult encode = RunCli({"encode", dir.path().string()});
  ASSERT_EQ(encode.status, 0) << encode.err;
  // Sections over several lines, and "]" or U+00A0 in sections, leave
  // characters above U+007F in ten of the documents.
  std::vector<std::string> unencoded;
  std::ranges::sort(documents);
  for (const auto& [path, original] : documents) {
    for (std::string& line : UnencodedModel(path.string(), ReadBytes(path))) {
      unencoded.push_back(std::move(line));
    }
  }
  EXPECT_EQ(UnencodedTold(encode.err), unencoded) << encode.err;
  for (const EncodeChange& change : only_form_changes) {
    SCOPED_TRACE(change.file);
    std::string expected = Normalized(ReadBytes(RealDataDir() / change.file));
    if (*change.from != '\0') {
      const std::size_t at = expected.find(change.from);
      ASSERT_NE(at, std::string::npos);
      expected.replace(at, std::string_view(change.from).size(), change.to);
    }
    EXPECT_EQ(ReadBytes(dir.path() / (std::string(change.file) + ".php")), expected);
  }
  const CliResult encoded_check = RunCli({"encode", "--check", dir.path().string()});
  EXPECT_EQ(encoded_check.status, 0) << encoded_check.out;

  const CliResult decode = RunCli({"decode", dir.path().string()});
  ASSERT_EQ(decode.status, 0) << decode.err;
  for (const auto& [path, original] : documents) {
    EXPECT_TRUE(ReadBytes(path) == Normalized(original)) << path;
  }
}

}  // namespace
}  // namespace zorvane::testing
