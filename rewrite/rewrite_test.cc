#include "rewrite/rewrite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "rewrite/document_text.h"
#include "rewrite/errors.h"
#include "tests/line_list.h"
#include "tests/reference_rewrite.h"
#include "tests/temp_dir.h"

namespace zorvane {
namespace {

TEST(RewriteDocumentTest, ConvertsEachSectionOnceAtItsPlace) {
  struct Case {
    const char* name;
    const Converter* converter;
    std::string in;
    std::string out;  // without the byte-order mark
  };
  const Case cases[] = {
      {"encode", &kEncodeNumericRefs, "<s><![CDATA[あ\"&<>]]></s>",
       "<s><![CDATA[&#x3042;&quot;&amp;&lt;&gt;]]></s>\r\n"},
      {"outside text is kept", &kEncodeNumericRefs, "<t a=\"é\">あ&amp;</t>\n",
       "<t a=\"é\">あ&amp;</t>\r\n"},
      {"equal-looking sections stay apart", &kEncodeNumericRefs, "CDATA[あ]\nCDATA[&#x3042;]\n",
       "CDATA[&#x3042;]\r\nCDATA[&amp;#x3042;]\r\n"},
      {"decode keeps one level", &kDecodeNumericRefs, "CDATA[&amp;#x41;] CDATA[&#x41;]",
       "CDATA[&#x41;] CDATA[A]\r\n"},
      {"same content twice", &kDecodeNumericRefs, "CDATA[&lt;]CDATA[&lt;]", "CDATA[<]CDATA[<]\r\n"},
      {"decoded LF becomes a line end", &kDecodeNumericRefs, "CDATA[a&#10;b]", "CDATA[a\r\nb]\r\n"},
      {"decoded CR LF is one line end", &kDecodeNumericRefs, "CDATA[a&#13;&#10;b]",
       "CDATA[a\r\nb]\r\n"},
      {"decoded LF CR is two", &kDecodeNumericRefs, "CDATA[a&#10;&#13;b]", "CDATA[a\r\n\r\nb]\r\n"},
      {"decoded CR at the end of a content", &kDecodeNumericRefs, "CDATA[a&#13;]",
       "CDATA[a\r\n]\r\n"},
      {"nul passes", &kDecodeNumericRefs, std::string("CDATA[a\0&lt;]", 13),
       std::string("CDATA[a\0<]\r\n", 12)},
      {"no section", &kEncodeNumericRefs, "x\ny\r", "x\r\ny\r\n"},
      {"ascii content unchanged", &kEncodeNumericRefs, "CDATA[abc 123]", "CDATA[abc 123]\r\n"},
      {"encoding twice escapes", &kEncodeNumericRefs, "CDATA[&#x3042;]", "CDATA[&amp;#x3042;]\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RewriteDocument(c.in, *c.converter, "doc"), std::string(kByteOrderMark) + c.out);
  }
}

TEST(RewriteDocumentTest, ConverterLineEndsEndLines) {
  LineList list;
  list.SetUtf8Text("CDATA[ab]");
  const Converter split{[](std::u16string_view text) { return std::u16string(text) + u"\n\r"; }};
  RewriteText(list, split);
  EXPECT_EQ(list.Count(), 3u);
  EXPECT_EQ(list.Utf8Text(), "CDATA[ab\r\n\r\n]\r\n");
}

// Random documents full of sections, references and line ends, against the
// slow literal model.
TEST(RewriteDocumentTest, AgreesWithReferenceModelOnRandomDocuments) {
  static const char* const kPieces[] = {"CDATA[",
                                        "]",
                                        "]]>",
                                        "<![",
                                        "\r",
                                        "\n",
                                        "\r\n",
                                        "\v",
                                        "\t",
                                        "a",
                                        "&amp;",
                                        "&#x41;",
                                        "&#10;",
                                        "&#13;",
                                        "&#0;",
                                        "&lt;",
                                        "&",
                                        "\"",
                                        "<",
                                        "\xC3\xA9",
                                        "\xE3\x81\x82",
                                        "&#xD83D;&#xDE00;",
                                        "\xF0\x9F\x98\x80",
                                        "\xE2\x80\xA8",
                                        "\xEF\xBB\xBF",
                                        "&#x3042;"};
  std::mt19937 random(42);
  for (int round = 0; round < 3000; ++round) {
    std::string document = round % 3 == 0 ? std::string(kByteOrderMark) : std::string();
    for (int i = static_cast<int>(random() % 40); i > 0; --i)
      document += kPieces[random() % std::size(kPieces)];
    for (const Converter* converter : {&kEncodeNumericRefs, &kDecodeNumericRefs}) {
      ASSERT_EQ(RewriteDocument(document, *converter, "doc"),
                testing::ReferenceRewrite(document, converter->text))
          << ::testing::PrintToString(document);
    }
  }
}

// Long documents, whose contents and runs span the word-at-a-time scans, the
// converters' blocks and the pieces handed to a sink; each document is also
// rewritten as a file (CR LF and not) and streamed, all against the model.
TEST(RewriteDocumentTest, LongDocumentsAgreeWithReferenceModelEveryWay) {
  static const char* const kBreaks[] = {"",   "\r\n", "\n", "\r",    "\xE2\x80\xA9",
                                        "\v", "]",    "x",  "CDATA["};
  static const char* const kText[] = {"abcdefghijklmnop",
                                      "&",
                                      "\"",
                                      "<",
                                      "&#x3042;",
                                      "&#10;",
                                      "&amp;",
                                      "\xE3\x81\x82\xE3\x81\x84",
                                      "\xC3\xA9",
                                      "\xF0\x9F\x98\x80",
                                      "\xE0\xA4\x85",
                                      "&#xD83D;&#xDE00;"};
  std::mt19937 random(20261215);
  // Runs of one piece, `size` bytes in all: no line end and no "]".
  auto text = [&](std::size_t size) {
    std::string out;
    while (out.size() < size) {
      const char* piece = kText[random() % std::size(kText)];
      for (int k = static_cast<int>(random() % 64); k >= 0; --k) out += piece;
    }
    return out;
  };
  // Two-byte characters after one ASCII byte: any even length cuts one.
  auto repeated_e = [](int count) {
    std::string out;
    for (int k = 0; k < count; ++k) out += "\xC3\xA9";
    return out;
  };
  testing::TempDir dir;
  for (int round = 0; round < 8; ++round) {
    std::string document = round % 2 == 0 ? std::string(kByteOrderMark) : std::string();
    while (document.size() < 200000) {
      document += "<s>CDATA[" + text(random() % (round < 4 ? 200 : 40000)) + "]";
      document += kBreaks[random() % std::size(kBreaks)];
    }
    // A content and a stretch of outside text each longer than a sink's piece.
    if (round == 3) document += "CDATA[x" + repeated_e(150000) + text(300000) + "]\n";
    if (round == 7) document += text(300000) + "\n";
    for (const Converter* converter : {&kEncodeNumericRefs, &kDecodeNumericRefs}) {
      const std::string expected = testing::ReferenceRewrite(document, converter->text);
      ASSERT_EQ(RewriteDocument(document, *converter, "doc"), expected) << "round " << round;
      std::string streamed;
      RewriteDocumentTo(document, *converter, "doc",
                        [&](std::string_view piece) { streamed.append(piece); });
      ASSERT_EQ(streamed, expected) << "round " << round;
      for (const std::string& form : {document, expected}) {
        const auto path = dir.Write("doc.xml.php", form);
        const std::filesystem::path paths[] = {path};
        RewriteFiles(paths, *converter);
        ASSERT_EQ(testing::ReadBytes(path), testing::ReferenceRewrite(form, converter->text))
            << "round " << round;
      }
    }
  }
}

// Streamed and file rewrites cut the text into pieces of 256 KiB; the cuts
// must never show. Each document puts line ends, sections and references at
// and around the first and second cut, and every form must give the bytes of
// the rewrite done whole.
TEST(RewriteDocumentTest, CutsIntoPiecesNeverShow) {
  constexpr std::size_t kPiece = 256 << 10;
  const char* const kEnds[] = {"\r", "\n", "\r\n", "\r\r\n", "\n\r", "\r\rx"};
  std::vector<std::string> documents;
  std::vector<bool> as_file;  // file mode for a sample: each costs an fsync
  for (const std::size_t cut : {kPiece, 2 * kPiece}) {
    for (std::size_t at = cut - 3; at <= cut + 3; ++at) {
      for (const char* end : kEnds) {
        // Outside text whose line end falls on the cut.
        documents.push_back(std::string(at - 1, 'a') + end + "CDATA[\xC3\xA9&#13;]" + end);
        // A content whose references, line ends among them, straddle the cut.
        std::string refs = "CDATA[";
        while (refs.size() < at) refs += (refs.size() / 10) % 3 == 0 ? "&#13;&#10;" : "&#x3042;";
        documents.push_back(refs + "&#13;]" + end + "&#10;CDATA[" + end + "x]");
        // A content of multi-byte characters and specials over the cut.
        std::string text = "x" + std::string(at % 4, 'b') + "CDATA[";
        while (text.size() < at + 8) text += "\xE3\x81\x82<\xF0\x9F\x98\x80&";
        documents.push_back(text + "]" + end);
        as_file.resize(documents.size(), at == cut);
      }
    }
  }
  testing::TempDir dir;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const std::string& document = documents[i];
    for (const Converter* converter : {&kEncodeNumericRefs, &kDecodeNumericRefs}) {
      const std::string whole = RewriteDocument(document, *converter, "doc");
      std::string streamed;
      RewriteDocumentTo(document, *converter, "doc",
                        [&](std::string_view piece) { streamed.append(piece); });
      ASSERT_EQ(streamed, whole) << document.size();
      if (!as_file[i]) continue;
      const std::filesystem::path paths[] = {dir.Write("doc.xml.php", document)};
      RewriteFiles(paths, *converter);
      ASSERT_EQ(testing::ReadBytes(paths[0]), whole) << document.size();
    }
  }
}

// Large documents are written beside their conversion: the same bytes in
// every mode, and a sink that fails ends the rewrite with its error, no
// piece after it written.
TEST(RewriteDocumentTest, LargeDocumentsWrittenBesideTheConversion) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  testing::TempDir dir;
  for (const std::size_t size : {kMiB - 1, kMiB, 3 * kMiB + 7}) {
    SCOPED_TRACE(size);
    std::string document;
    for (int i = 0; document.size() < size; ++i) {
      document += i % 3 == 0 ? "<a><![CDATA[\xE3\x81\x82 & <b>]]></a>\r\n"
                             : "<a><![CDATA[&#x3042;&amp;]]></a>\n";
    }
    document.resize(size, 'x');
    for (const Converter* converter : {&kEncodeNumericRefs, &kDecodeNumericRefs}) {
      const std::string whole = RewriteDocument(document, *converter, "doc");
      std::string streamed;
      RewriteDocumentTo(document, *converter, "doc",
                        [&](std::string_view piece) { streamed.append(piece); });
      ASSERT_TRUE(streamed == whole);
      const std::filesystem::path paths[] = {dir.Write("doc.xml.php", document)};
      RewriteFiles(paths, *converter);
      ASSERT_TRUE(testing::ReadBytes(paths[0]) == whole);

      int pieces = 0;
      EXPECT_THROW(RewriteDocumentTo(document, *converter, "doc",
                                     [&](std::string_view) {
                                       if (++pieces == 2)
                                         throw RewriteError(RewriteError::Kind::kWrite, "out",
                                                            "full");
                                     }),
                   RewriteError);
      EXPECT_EQ(pieces, 2);
    }
  }
}

// A large document on several threads is cut into blocks of lines; the
// cuts must never show, in memory or in a file rewritten alone. The
// documents put every kind of line end at random places, a line too long
// for a block (the rest is streamed), and an unended or CR-ended last line.
TEST(RewriteDocumentTest, BlocksOnThreadsGiveTheBytesOfOneThread) {
  static const char* const kEnds[] = {"\n", "\r\n", "\r", "\n\r", "\r\r\n", "\xE2\x80\xA8"};
  static const char* const kContents[] = {"\xE3\x81\x82<&>\"", "&#x3042;&amp;&#13;", "&#10;]", "x",
                                          "\xF0\x9F\x98\x80&#xD;&#xA;"};
  std::mt19937 random(20261218);
  auto line = [&] {
    std::string out = "<k" + std::to_string(random() % 1000) + ">";
    for (int k = static_cast<int>(random() % 4); k > 0; --k) {
      out += "<![CDATA[";
      for (int n = static_cast<int>(random() % 40); n >= 0; --n)
        out += kContents[random() % std::size(kContents)];
      out += "]]>";
    }
    return out + kEnds[random() % std::size(kEnds)];
  };
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  testing::TempDir dir;
  for (int round = 0; round < 3; ++round) {
    std::string document;
    while (document.size() < 3 * kMiB / 2) document += line();
    if (round == 1) {  // a line of over 1 MiB in the middle, then more lines
      document += "<![CDATA[";
      while (document.size() < 3 * kMiB) document += kContents[random() % std::size(kContents)];
      document += "]]>\n";
      while (document.size() < 7 * kMiB / 2) document += line();
    }
    if (round == 2) document += "\r";
    if (round == 0) document += "<no end>";
    for (const Converter* converter : {&kEncodeNumericRefs, &kDecodeNumericRefs}) {
      SCOPED_TRACE(::testing::Message()
                   << "round " << round << ", max growth " << converter->max_growth);
      const std::string whole = RewriteDocument(document, *converter, "doc");
      for (const std::size_t threads : {1, 3, 5}) {
        std::string streamed;
        RewriteDocumentTo(
            document, *converter, "doc", [&](std::string_view piece) { streamed.append(piece); },
            threads);
        ASSERT_TRUE(streamed == whole) << threads << " threads";
      }
      const std::filesystem::path paths[] = {dir.Write("doc.xml.php", document)};
      std::uint64_t done = 0;
      RewriteFiles(
          paths, *converter,
          [&](const RewriteStatus& status) {
            EXPECT_GE(status.done, done);
            done = status.done;
          },
          {}, RewriteOptions{3});
      EXPECT_EQ(done, document.size());
      ASSERT_TRUE(testing::ReadBytes(paths[0]) == whole);
    }
  }
}

}  // namespace
}  // namespace zorvane
