// Forms through the converter: the book text, and the entries of the
// global-name table that scripts find forms and controls under.
#include <gtest/gtest.h>

#include <string>

#include "console_capture.h"
#include "html_test_util.h"
#include "index_set.h"

namespace {

struct FormConversion {
  ScratchDir dir;
  BuildContext context;
  std::string text;
  std::string console;

  // Converts the body with an index set in the context, as the drivers do;
  // several bodies are several documents of one build.
  void Convert(const std::vector<std::string>& bodies) {
    ConsoleCapture capture;
    context.ResetForBuild(true);
    ASSERT_TRUE(context.CreateIndexSet(kCodePageWindows1252, 0, String(), String()));
    for (size_t i = 0; i < bodies.size(); ++i) {
      const std::string page = dir / ("page" + std::to_string(i) + ".html");
      WriteBytes(page, "<html><body>" + bodies[i] + "</body></html>");
      HtmlConverter converter(&context);
      StringScanner source;
      int32_t code_page = -1;
      ASSERT_TRUE(converter.LoadSourceText(Utf8String(page), &source, &code_page, -1));
      ASSERT_TRUE(converter.ParseSource(&context.textFile, source, code_page, false));
    }
    text = ReadOpenFile(context.textFile);
    console = capture.Take();
  }

  IndexTable& Names() { return *context.indexSet->globalNames; }
};

std::string Key(const SortedDictionary& table, uint32_t entry) {
  uint32_t length = 0;
  const uint8_t* key = table.GetKey(entry, &length);
  return std::string(reinterpret_cast<const char*>(key), key == nullptr ? 0 : length);
}

// The entry's values under the tag, each group in parentheses; texts of tag
// 779 read back as (field, "text").
std::string Values(IndexTable& table, uint32_t entry, uint32_t tag) {
  Storage<uint32_t> values(4);
  if (!table.GetTagValues(entry, tag, &values)) return "-";
  const uint32_t per = tag >> 8;
  std::string out;
  for (uint32_t i = 0; i + per <= values.Count(); i += per) {
    out += "(";
    if (tag == 779) {
      // The reference of the same bytes interned again is the stored one.
      const uint32_t length = values[i + 2];
      std::string found = "?";
      for (const char* candidate : {"", "go.asp", "post", "f_check()", "x", "b", "text opt", "a&b",
                                    "multipart/form-data"}) {
        if (std::string(candidate).size() != length) continue;
        if (table.InternString(Utf8String(candidate)) == static_cast<int32_t>(values[i + 1])) {
          found = candidate;
        }
      }
      out += std::to_string(values[i]) + ",\"" + found + "\"";
    } else {
      for (uint32_t k = 0; k < per; ++k) out += (k ? "," : "") + std::to_string(values[i + k]);
    }
    out += ")";
  }
  return out;
}

// "holder>target" for every waiting link of the tag.
std::string Links(const IndexTable& table, uint32_t tag) {
  std::string out;
  for (uint32_t i = 0; i < table.LinkCount(tag & 0xFF); ++i) {
    const IndexLink link = table.LinkAt(tag & 0xFF, i);
    out += (out.empty() ? "" : " ") + Key(table, link.entry) + ">" + Key(table, link.target);
  }
  return out;
}

TEST(HtmlConverterForms, FormsAndControlsBecomeGlobalNames) {
  FormConversion c;
  c.Convert(
      {"<form action=\"go.asp\" method=\"post\" tvx:auto-submit=\"yes\" "
       "onsubmit=\"f_check()\"><input type=\"radio\" name=\"r\" value=\"x\" checked>"
       "<select name=\"s\"><option>a</option><option selected value=\"b\">B</option>"
       "<optgroup><option selected>c</option></optgroup></select>"
       "<input name=\"t\" type=\"Weird\"></form>",
       "<form name=\"f2\" enctype=\"multipart/form-data\" tvx:persistent=\"YES\">"
       "<select name=\"s2\"><option> text opt </option></select>"
       "<textarea name=\"ta\" value=\"a&amp;b\"></textarea><button name=\"b\"></button>"
       "<input type=\"checkbox\" name=\"cb\"></form>"});
  // The unnamed form carries its generated name into the book text.
  const size_t form1 = c.text.find("<form");
  ASSERT_NE(form1, std::string::npos);
  EXPECT_EQ(c.text.substr(form1, c.text.find('>', form1) - form1 + 1),
            "<form action=\"go.asp\" method=\"post\" tvx:auto-submit=\"yes\" "
            "onsubmit=\"f_check()\" name=\"1__form\">");
  const size_t end1 = c.text.find("</form>");
  const size_t form2 = c.text.find("<form", end1);
  const size_t end2 = c.text.find("</form>", form2);
  // The control positions are where their start tags are.
  const size_t radio = c.text.find("<input type=\"radio\"");
  const size_t select = c.text.find("<select name=\"s\"");
  const size_t text_input = c.text.find("<input name=\"t\"");
  const size_t select2 = c.text.find("<select name=\"s2\"");
  const size_t textarea = c.text.find("<textarea");
  const size_t button = c.text.find("<button");
  const size_t checkbox = c.text.find("<input type=\"checkbox\"");

  IndexTable& names = c.Names();
  std::string table;
  for (uint32_t e = 0; e < names.KeyCount(); ++e) {
    table += Key(names, e) + ": 518" + Values(names, e, 518) + " 257" + Values(names, e, 257) +
             " 258" + Values(names, e, 258) + " 779" + Values(names, e, 779) + " 519" +
             Values(names, e, 519) + "\n";
  }
  auto at = [](size_t p) { return std::to_string(p); };
  const std::string no_tags = ": 518- 257- 258- 779- 519-\n";  // a position key
  EXPECT_EQ(table,
            "1__form: 518(" + at(form1) + "," + at(end1) +
                ") 257(1) 258- 779(0,\"go.asp\")(2,\"post\")(1,\"\")(8,\"f_check()\") 519(7,1)\n"
                "1__form.r: 518- 257(11) 258(" +
                at(radio) + ") 779(3,\"x\") 519(5,1)\n" + at(radio) + no_tags +
                "1__form.s: 518- 257(12) 258(" + at(select) + ") 779(3,\"b\") 519(6,2)\n" +
                at(select) + no_tags + "1__form.t: 518- 257(2) 258(" + at(text_input) +
                ") 779- 519-\n" + at(text_input) + no_tags + "f2: 518(" + at(form2) + "," +
                at(end2) +
                ") 257(1) 258- 779(0,\"\")(2,\"\")(1,\"multipart/form-data\") 519(9,1)\n"
                "f2.s2: 518- 257(12) 258(" +
                at(select2) + ") 779(3,\"text opt\") 519-\n" + at(select2) + no_tags +
                "f2.ta: 518- 257(13) 258(" + at(textarea) + ") 779(3,\"a&b\") 519-\n" +
                at(textarea) + no_tags + "f2.b: 518- 257(14) 258(" + at(button) + ") 779- 519-\n" +
                at(button) + no_tags + "f2.cb: 518- 257(4) 258(" + at(checkbox) + ") 779- 519-\n" +
                at(checkbox) + no_tags);
  // Controls and their position keys link to their form (277), position keys
  // to their control (278).
  EXPECT_EQ(Links(names, 277), "1__form.r>1__form " + at(radio) + ">1__form 1__form.s>1__form " +
                                   at(select) + ">1__form 1__form.t>1__form " + at(text_input) +
                                   ">1__form f2.s2>f2 " + at(select2) + ">f2 f2.ta>f2 " +
                                   at(textarea) + ">f2 f2.b>f2 " + at(button) + ">f2 f2.cb>f2 " +
                                   at(checkbox) + ">f2");
  EXPECT_EQ(Links(names, 278), at(radio) + ">1__form.r " + at(select) + ">1__form.s " +
                                   at(text_input) + ">1__form.t " + at(select2) + ">f2.s2 " +
                                   at(textarea) + ">f2.ta " + at(button) + ">f2.b " + at(checkbox) +
                                   ">f2.cb");
  // The second selected option warns once; the first option counts only
  // while nothing is selected.
  EXPECT_EQ(c.console.find("multiple selection"), c.console.rfind("multiple selection"))
      << c.console;
  EXPECT_NE(c.console.find("multiple selection"), std::string::npos) << c.console;
}

}  // namespace
