// Generated fixture documents of the extraction-device tests: every page of a
// case shares one resource dictionary with these fonts and images.
//   F1  Helvetica, WinAnsiEncoding, no descriptor, no ToUnicode
//   F2  Helvetica with a ToUnicode map that sends code 0x41 to U+0416 and
//       code 0x42 to the two characters "fi" (a ligature)
//   F3  a Type 3 font without a name or ToUnicode map (65 box, 66 triangle)
//   F4  Helvetica-Bold with descriptor flags 0x40020 (bold)
//   F5  Helvetica-Oblique with descriptor flags 0x60 (italic)
//   F6  Times-Roman, plain descriptor flags 0x22
//   F7  Helvetica with a ToUnicode map that gives codes 0x43 and 0x44 no
//       text of their own (U+FFFD), as for composed glyphs
//   F8  a Type 3 font of boxes whose ToUnicode map gives its glyphs codes of
//       no script (private use, historic scripts, U+FFFD); their names:
//       65 t_t, 66 T_h.liga, 67 uni00660066, 68 oneoldstyle, 69 parenlefttp,
//       70 glyph12, 71 a.sc (mapped to "x"), 72 f_i, 73 Asmall, 74 u1D49C,
//       75 f_f_i
//   F9  a Type 3 font of boxes without a ToUnicode map, named as a TeX
//       symbol font names its glyphs: 28 lessmuch, 48 prime, 80
//       summationdisplay, 97 a, 98 boxglyph, 104 angbracketleft, 105
//       angbracketright
//   Im1 a 4 x 2 RGB image; Im2 the same image with a soft mask; Im3 the same
//   image with a stencil mask that hides its top-right pixel
//   Sh1 an axial shading from red to blue along x, extended both ways (it
//   paints the whole clip)
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "../../tests/fixtures/pdf_builder.h"

inline const char* kToUnicodeZhe =
    "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
    "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
    "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
    "2 beginbfchar\n<41> <0416>\n<42> <00660069>\nendbfchar\n"
    "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";

inline const char* kToUnicodeNone =
    "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
    "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
    "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
    "2 beginbfchar\n<43> <FFFD>\n<44> <FFFD>\nendbfchar\n"
    "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";

inline const char* kToUnicodeNoScript =
    "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
    "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
    "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
    "11 beginbfchar\n<41> <D800DC25>\n<42> <E002>\n<43> <F001>\n<44> <F731>\n<45> <F8EB>\n"
    "<46> <E005>\n<47> <0078>\n<48> <FFFD>\n<49> <F761>\n<4A> <E00A>\n<4B> <DBC0DC00>\n"
    "endbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";

// F8 above: every glyph a box, named as listed.
inline int AddNoScriptType3Font(PdfBuilder& b) {
  const int box = b.addStream("600 0 0 0 500 700 d1\n50 0 400 700 re f");
  const char* names[] = {"t_t",  "T_h.liga", "uni00660066", "oneoldstyle", "parenlefttp", "glyph12",
                         "a.sc", "f_i",      "Asmall",      "u1D49C",      "f_f_i"};
  std::string differences;
  std::string procs;
  std::string widths;
  for (const char* name : names) {
    differences += std::string(" /") + name;
    procs += std::string(" /") + name + " " + std::to_string(box) + " 0 R";
    widths += " 600";
  }
  const int to_unicode = b.addStream(kToUnicodeNoScript);
  return b.add(
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 500 700]"
      " /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 65 /LastChar 75 /Widths [" +
      widths + "] /Encoding << /Type /Encoding /Differences [65" + differences +
      "] >> /CharProcs <<" + procs + " >> /Resources << >> /ToUnicode " +
      std::to_string(to_unicode) + " 0 R >>");
}

// F9 above.
inline int AddTexSymbolType3Font(PdfBuilder& b) {
  const int box = b.addStream("600 0 0 0 500 700 d1\n50 0 400 700 re f");
  const std::pair<int, const char*> glyphs[] = {
      {28, "lessmuch"}, {48, "prime"},           {80, "summationdisplay"}, {97, "a"},
      {98, "boxglyph"}, {104, "angbracketleft"}, {105, "angbracketright"}};
  std::string differences;
  std::string procs;
  std::string widths;
  for (int code = 28; code <= 105; ++code) widths += " 600";
  for (const auto& [code, name] : glyphs) {
    differences += " " + std::to_string(code) + " /" + name;
    procs += std::string(" /") + name + " " + std::to_string(box) + " 0 R";
  }
  return b.add(
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 500 700]"
      " /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 28 /LastChar 105 /Widths [" +
      widths + "] /Encoding << /Type /Encoding /Differences [" + differences +
      "] >> /CharProcs <<" + procs + " >> /Resources << >> >>");
}

struct FixturePage {
  std::string content;
  int rotate = 0;
  double width = 612;
  double height = 792;
};

// Writes a document of `pages` to `path`; returns false when it cannot.
inline bool WriteFixture(const std::string& path, const std::vector<FixturePage>& pages,
                         int stated_page_count = 0) {
  PdfBuilder b;
  int f1 = b.addStandardFont("Helvetica");
  int f2 = b.addStandardFont("Helvetica", -1, kToUnicodeZhe);
  int f3 = b.addType3Font();
  int f4 = b.addStandardFont("Helvetica-Bold", 0x40020);
  int f5 = b.addStandardFont("Helvetica-Oblique", 0x60);
  int f6 = b.addStandardFont("Times-Roman", 0x22);
  int f7 = b.addStandardFont("Helvetica", -1, kToUnicodeNone);
  std::string pixels;
  for (int i = 0; i < 8; ++i) pixels += std::string(1, char(40 * i)) + "\x80\xC0";
  int im1 = b.addRgbImage(4, 2, pixels);
  // 4 x 2 image XObjects: the gray soft mask, the stencil mask (1 hides a
  // pixel), and the colour image under each of them.
  auto image4x2 = [&b](const std::string& data, const std::string& entries) {
    return b.addStream(data, "/Type /XObject /Subtype /Image /Width 4 /Height 2 " + entries);
  };
  const std::string rgb = "/ColorSpace /DeviceRGB /BitsPerComponent 8 ";
  int mask = image4x2(std::string("\xFF\x80\x40\x10\xFF\xFF\x00\xFF", 8),
                      "/ColorSpace /DeviceGray /BitsPerComponent 8");
  int im2 = image4x2(pixels, rgb + "/SMask " + std::to_string(mask) + " 0 R");
  int stencil = image4x2(std::string("\x10\x00", 2), "/ImageMask true /BitsPerComponent 1");
  int im3 = image4x2(pixels, rgb + "/Mask " + std::to_string(stencil) + " 0 R");
  int f8 = AddNoScriptType3Font(b);
  int f9 = AddTexSymbolType3Font(b);
  auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
  std::string resources =
      "/Font << /F1 " + ref(f1) + " /F2 " + ref(f2) + " /F3 " + ref(f3) + " /F4 " + ref(f4) +
      " /F5 " + ref(f5) + " /F6 " + ref(f6) + " /F7 " + ref(f7) + " /F8 " + ref(f8) + " /F9 " +
      ref(f9) + " >> /XObject << /Im1 " + ref(im1) + " /Im2 " + ref(im2) + " /Im3 " + ref(im3) +
      " >> /Shading << /Sh1 << /ShadingType 2 /ColorSpace /DeviceRGB"
      " /Coords [0 0 612 0] /Extend [true true] /Function << /FunctionType 2"
      " /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >>";
  for (const FixturePage& p : pages) {
    PdfBuilder::Page page;
    page.content = p.content;
    page.resources = resources;
    page.rotate = p.rotate;
    page.width = p.width;
    page.height = p.height;
    b.addPage(page);
  }
  return PdfBuilder::WriteFile(path, b.finish(stated_page_count));
}
