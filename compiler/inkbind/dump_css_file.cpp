/*
 * Loads a style sheet and saves its parsed form under a fixed name, with the driver turning the
 * outcome into an exit code.
 */
#include "dump_css_file.h"

#include "css_style_sheet.h"
#include "text_encoding.h"

bool DumpCssFile(const String& path) {
  CssStyleSheet sheet;
  if (!sheet.LoadFile(path, kAnsiCodePage, kCodePageNone)) return false;
  String dump(path);
  String name(u"dump.css");
  name.AdoptEncodingOf(dump);
  dump.CombinePath(name, true);
  return sheet.SaveToFile(dump);
}

int DumpCssDriver(const String& source, const String&, const BuildOptions&) {
  return DumpCssFile(source) ? 0 : 2;
}
