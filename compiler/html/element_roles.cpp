/*
 * Maps an element name to a set of role bits through a hash table filled from a fixed list.
 * ElementRoles folds the selected part of the name into a small stack buffer and looks that up, so
 * no string is allocated per call. Names it cannot judge get every role, which leaves the decision
 * to the handlers' own tests.
 */
#include "element_roles.h"

#include <string_view>
#include <unordered_map>

namespace {

struct NamedRoles {
  std::string_view name;  // lower case
  uint32_t roles;
};

// Names must be lower case, as the look-up key is folded. A name with several roles needs them
// joined in one row, because emplace keeps the first row of a name and ignores later ones.
const NamedRoles kElementRoles[] = {
    {"ol", kRoleList},
    {"ul", kRoleList},
    {"li", kRoleListItem},
    {"idx:exclude-keys", kRoleIndexEntry},
    {"idx:compound-keys", kRoleIndexEntry},
    {"idx:entry", kRoleIndexEntry | kRoleIndexEnd},
    {"tei-ms:entry", kRoleIndexEntry | kRoleIndexEnd},
    {"idx:ext-subentry", kRoleExternalSubentry | kRoleIndexChild},
    {"idx:orth", kRoleIndexChild},
    {"tei-ms:orth", kRoleIndexChild},
    {"idx:gramgrp", kRoleIndexChild},
    {"tei-ms:gramgrp", kRoleIndexChild},
    {"idx:short", kRoleIndexChild | kRoleIndexEnd},
    {"tei-ms:short", kRoleIndexChild | kRoleIndexEnd},
    {"idx:subentry", kRoleIndexChild},
    {"idx:string", kRoleIndexChild},
    {"idx:infl", kRoleIndexChild},
    {"idx:iform", kRoleIndexChild},
    {"idx:link", kRoleIndexChild},
    {"idx:uint", kRoleIndexChild},
    {"idx:int", kRoleIndexChild},
    {"idx:key", kRoleIndexKey},
    {"tei-ms:key", kRoleIndexKey},
    {"tvx:slave-frame", kRoleSlaveFrame},
    {"form", kRoleForm},
    {"input", kRoleFormControl},
    {"select", kRoleFormControl},
    {"textarea", kRoleFormControl},
    {"button", kRoleFormControl},
    {"tvx:section", kRoleSection},
    {"tvx:frameset", kRoleSection},
    {"script", kRoleScript},
    {"pre", kRolePre},
    {"font", kRoleFont},
    {"tvx:pagebreak", kRolePageBreak},
};

}  // namespace

uint32_t ElementRoles(const String& name) {
  static const std::unordered_map<std::string_view, uint32_t> kByName = [] {
    std::unordered_map<std::string_view, uint32_t> by_name;
    for (const NamedRoles& entry : kElementRoles) by_name.emplace(entry.name, entry.roles);
    return by_name;
  }();
  constexpr uint32_t kMaxBytes = 64;
  const uint32_t end = name.selection_end() < name.length() ? name.selection_end() : name.length();
  const uint32_t start = name.selection_start() < end ? name.selection_start() : end;
  const uint32_t unit = name.IsUtf16() ? 2 : 1;
  // Measured in bytes, so a UTF-16 name may have 32 units. This bound also keeps the writes to
  // folded inside the buffer.
  if (end - start > kMaxBytes || (end - start) % unit != 0) return kAllRoles;
  char folded[kMaxBytes];
  uint32_t length = 0;
  for (uint32_t i = start; i < end; i += unit) {
    uint32_t c = name.data()[i];
    // The low byte comes first: 4F 00 gives 0x4F, 'O', which is folded to 'o'.
    if (unit == 2) c |= uint32_t{name.data()[i + 1]} << 8;
    if (c >= 0x80) return kAllRoles;
    folded[length++] = static_cast<char>(FoldAscii(c));
  }
  const auto found = kByName.find(std::string_view(folded, length));
  return found == kByName.end() ? 0 : found->second;
}

