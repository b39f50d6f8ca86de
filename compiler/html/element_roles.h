// ElementRoles: which of the HTML converter's name-bound handlers act on an
// element, told by one look-up of its name. The handlers used to test the
// name one after the other, some fifty compares for every element of a
// chapter; FilterElement, BeforeEndTag and AfterEndTag now call a handler
// only for the elements of its role. Each handler still tests the name
// itself, so a name given every role is handled exactly as before.
#ifndef COMPILER_HTML_ELEMENT_ROLES_H_
#define COMPILER_HTML_ELEMENT_ROLES_H_

#include <cstdint>

#include "core_string.h"

// ORDER ELEMENT ROLES: the elements each name-bound handler acts on; a
// handler's own test of the name must name the same elements.
enum ElementRole : uint32_t {
  kRoleList = 1u << 0,            // HandleListStart, HandleListEnd
  kRoleListItem = 1u << 1,        // NumberListItem
  kRoleIndexEntry = 1u << 2,      // HandleIndexEntry, RunIndexAfterEndActions
  kRoleExternalSubentry = 1u << 3,  // HandleExternalSubentry, AfterEndTag
  kRoleIndexChild = 1u << 4,      // CheckIndexChild
  kRoleIndexKey = 1u << 5,        // CheckIndexKey
  kRoleSlaveFrame = 1u << 6,      // HandleSlaveFrame
  kRoleForm = 1u << 7,            // HandleFormStart, HandleFormEnd
  kRoleFormControl = 1u << 8,     // HandleFormControl
  kRoleSection = 1u << 9,         // HandleSectionStart, HandleSectionEnd
  kRoleScript = 1u << 10,         // HandleScript
  kRolePre = 1u << 11,            // HandlePre
  kRoleFont = 1u << 12,           // HandleFont, HandleFontEnd
  kRolePageBreak = 1u << 13,      // HandlePageBreakEnd
  kRoleIndexEnd = 1u << 14,       // RunIndexEndTagActions (entries and short parts)
};
constexpr uint32_t kAllRoles = (1u << 15) - 1;


// The roles of the name (its selection), compared as the handlers compare
// it: ASCII letters folded, in any encoding. A name that is not all ASCII,
// or longer than 64 bytes, gets kAllRoles (no guess is made for
// it); a name of no role gets 0.
uint32_t ElementRoles(const String& name);

#endif  // COMPILER_HTML_ELEMENT_ROLES_H_
