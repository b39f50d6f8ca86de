// The role table that routes an element to the converter's name-bound
// handlers: one look-up per element instead of some fifty name compares.
// The table must name exactly the elements each handler tests for, in every
// encoding and letter case the handlers accept.
#include "element_roles.h"

#include <gtest/gtest.h>

#include <string>

#include "string_test_util.h"

namespace {

String Wide(const char16_t* text) {
  String s;
  s.InitFromWide(text);
  return s;
}

TEST(ElementRoles, NamesOfEachRole) {
  const struct {
    const char* name;
    uint32_t roles;
  } kCases[] = {
      {"ol", kRoleList},
      {"UL", kRoleList},
      {"li", kRoleListItem},
      {"idx:Compound-Keys", kRoleIndexEntry},
      {"idx:exclude-keys", kRoleIndexEntry},
      {"IDX:ENTRY", kRoleIndexEntry | kRoleIndexEnd},
      {"tei-ms:entry", kRoleIndexEntry | kRoleIndexEnd},
      {"idx:ext-subentry", kRoleExternalSubentry | kRoleIndexChild},
      {"idx:short", kRoleIndexChild | kRoleIndexEnd},
      {"tei-ms:gramgrp", kRoleIndexChild},
      {"idx:int", kRoleIndexChild},
      {"idx:key", kRoleIndexKey},
      {"tvx:slave-frame", kRoleSlaveFrame},
      {"Form", kRoleForm},
      {"textarea", kRoleFormControl},
      {"tvx:frameset", kRoleSection},
      {"script", kRoleScript},
      {"PRE", kRolePre},
      {"font", kRoleFont},
      {"tvx:pagebreak", kRolePageBreak},
      // No role: the handlers leave them alone.
      {"a", 0},
      {"p", 0},
      {"navPoint", 0},
      {"ol2", 0},
      {"o", 0},
      {"idx:entr", 0},
      {"", 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ElementRoles(Text(c.name)), c.roles) << c.name << " in UTF-8";
    EXPECT_EQ(ElementRoles(Text(c.name, kCodePageWindows1252)), c.roles) << c.name << " in 1252";
    std::u16string wide(c.name, c.name + std::char_traits<char>::length(c.name));
    EXPECT_EQ(ElementRoles(Wide(wide.c_str())), c.roles) << c.name << " in UTF-16";
  }
}

// Names the table cannot read as plain ASCII get every role: each handler
// then compares the name itself, as it always did.
TEST(ElementRoles, UnreadableNamesGetEveryRole) {
  String long_name = Text(std::string(65, 'x'));
  String odd_utf16 = Wide(u"ol");
  odd_utf16.SetSelection(0, 3);
  const struct {
    const char* what;
    String name;
  } kCases[] = {
      {"UTF-8 letter", Text("\xC3\xA9t\xC3\xA9")},
      {"1252 letter", Text("f\xF6nt", kCodePageWindows1252)},
      {"UTF-16 letter", Wide(u"\u00E9")},
      {"65 bytes", long_name},
      {"half a UTF-16 unit", odd_utf16},
  };
  for (const auto& c : kCases) EXPECT_EQ(ElementRoles(c.name), kAllRoles) << c.what;
}

// Only the selection is the name, as for the handlers' compares.
TEST(ElementRoles, ReadsTheSelection) {
  String name = Text("xfontx");
  name.SetSelection(1, 5);
  EXPECT_EQ(ElementRoles(name), kRoleFont);
  name.SetSelection(0, 5);
  EXPECT_EQ(ElementRoles(name), 0u);
}

}  // namespace
