#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "document/document_text.h"
#include "errors/errors.h"
#include "rewrite/rewrite.h"
#include "tests/line_list.h"
#include "tests/reference_rewrite.h"
#include "tests/temp_dir.h"
#include "tests/text_model.h"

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
  const Converter split{[](std::string_view in, char* out, bool& line_end) {
                          std::memcpy(out, in.data(), in.size());
                          std::memcpy(out + in.size(), "\n\r", 2);
                          line_end = true;
                          return out + in.size() + 2;
                        },
                        /*max_growth=*/3};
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
                testing::ReferenceRewrite(document, TextModelOf(*converter)))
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
      const std::string expected = testing::ReferenceRewrite(document, TextModelOf(*converter));
      ASSERT_EQ(RewriteDocument(document, *converter, "doc"), expected) << "round " << round;
      std::string streamed;
      RewriteDocumentTo(document, *converter, "doc",
                        [&](std::string_view piece) { streamed.append(piece); });
      ASSERT_EQ(streamed, expected) << "round " << round;
      for (const std::string& form : {document, expected}) {
        const auto path = dir.Write("doc.xml.php", form);
        const std::filesystem::path paths[] = {path};
        RewriteFiles(paths, *converter);
        ASSERT_EQ(testing::ReadBytes(path),
                  testing::ReferenceRewrite(form, TextModelOf(*converter)))
            << "round " << round;
      }
    }
  }
}

// The streamed rewrite of `document` through a buffer of `piece` bytes, or
// the error's text.
std::string Streamed(std::string_view document, const Converter& converter, std::size_t piece) {
  std::string out;
  BytesSource source(document);
  try {
    RewriteStream(source, converter, "doc", [&](std::string_view bytes) { out.append(bytes); },
                  {.piece = piece, .progress = {}});
  } catch (const RewriteError& error) {
    return std::string("error: ") + error.what();
  }
  return out;
}

// The whole rewrite, or the error's text, as Streamed gives it.
std::string Whole(std::string_view document, const Converter& converter) {
  try {
    return RewriteDocument(document, converter, "doc");
  } catch (const RewriteError& error) {
    return std::string("error: ") + error.what();
  }
}

// Small documents streamed through buffers of every small size, so that
// each cut falls at every place: between a CR and its LF, inside a
// character, an opening, a reference, a content, before a "]". Lines are
// longer than the buffer, openings stay undecided across it, contents and
// stretches without sections span many buffers, invalid UTF-8 sits at and
// away from the cuts. Every way gives the bytes (or the error, at the same
// offset) of the rewrite done whole.
TEST(RewriteStreamTest, EveryBufferSizeGivesTheWholeRewrite) {
  static const char* const kParts[] = {
      "CDATA[", "<![CDATA[", "]]>", "]", "\r", "\n", "\r\n", "\v", "\xC2\x85", "\xE2\x80\xA8",
      "&#x3042;", "&#13;", "&#10;", "&amp;", "&", "<", "\xE3\x81\x82", "\xF0\x9F\x98\x80", "abc",
      "CDATA[]", "\xC3\xA9",
      // References longer than the buffers: runs of blanks and zeros, and
      // surrogate pairs.
      "&#0000000000000000000000000000000000000000000065;", "&#xD83D;",
      "&#000000000000000000000000000000000000000000056832;", "&#   x00000000000000000000000000041",
      "0000000000", "&#"};
  static const char* const kInvalid[] = {"\x82", "\xE3\x81", "\xF0\x9F\x98", "\xC0\xAF"};
  std::mt19937 random(20261216);
  std::vector<std::string> documents = {"",
                                        "\xEF\xBB\xBF",
                                        "\xEF\xBB\xBF"
                                        "CDATA[x]",
                                        "\r",
                                        "CDATA[",
                                        "CDATA[\xC3\xA9"};
  for (int n = 0; n < 300; ++n) {
    std::string document = n % 4 == 0 ? std::string(kByteOrderMark) : std::string();
    const int parts = static_cast<int>(random() % 40);
    for (int k = 0; k < parts; ++k) {
      const char* part = kParts[random() % std::size(kParts)];
      // Long runs, so that one line or one content outgrows the buffers.
      for (int r = random() % 8 == 0 ? static_cast<int>(random() % 30) : 1; r > 0; --r)
        document += part;
    }
    if (n % 10 == 3) document.insert(random() % (document.size() + 1), kInvalid[n % 4]);
    documents.push_back(std::move(document));
  }
  for (const std::string& document : documents) {
    for (const Converter* converter : {&kEncodeNumericRefs, &kDecodeNumericRefs}) {
      const std::string whole = Whole(document, *converter);
      if (!whole.starts_with("error")) {
        ASSERT_EQ(whole, testing::ReferenceRewrite(document, TextModelOf(*converter)))
            << ::testing::PrintToString(document);
      }
      for (std::size_t piece = 16; piece <= 48; ++piece) {
        ASSERT_EQ(Streamed(document, *converter, piece), whole)
            << "buffer " << piece << ": " << ::testing::PrintToString(document);
      }
    }
  }
}

// Large documents through the default buffer and small ones: a line and a
// content of several MiB, every kind of line end at random places, an
// unended or CR-ended last line; in memory and as a file.
TEST(RewriteStreamTest, LargeDocumentsGiveTheWholeRewrite) {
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
    if (round == 1) {  // a content of over 1 MiB, then a line of 1 MiB with no section
      document += "<![CDATA[";
      while (document.size() < 3 * kMiB) document += kContents[random() % std::size(kContents)];
      document += "]]>";
      while (document.size() < 4 * kMiB) document += "CDATA[\xE3\x81\x82";
      document += "\n";
      while (document.size() < 9 * kMiB / 2) document += line();
    }
    if (round == 2) document += "\r";
    if (round == 0) document += "<no end>";
    for (const Converter* converter : {&kEncodeNumericRefs, &kDecodeNumericRefs}) {
      SCOPED_TRACE(::testing::Message()
                   << "round " << round << ", max growth " << converter->max_growth);
      const std::string whole = RewriteDocument(document, *converter, "doc");
      for (const std::size_t piece : {std::size_t{4096}, kStreamPiece}) {
        ASSERT_TRUE(Streamed(document, *converter, piece) == whole) << piece;
      }
      const std::filesystem::path paths[] = {dir.Write("doc.xml.php", document)};
      std::uint64_t done = 0;
      RewriteFiles(paths, *converter, [&](const RewriteStatus& status) {
        EXPECT_GE(status.done, done);
        done = status.done;
      });
      EXPECT_EQ(done, document.size());
      ASSERT_TRUE(testing::ReadBytes(paths[0]) == whole);

      // A sink that fails ends the rewrite with its error, no piece after it.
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

}  // namespace
}  // namespace zorvane
