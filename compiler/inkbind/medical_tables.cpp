/*
 * Turns the parsed drug definitions and interactions into keys and tag values of index tables.
 * Both merges walk every node of their document in order, add each name as a key and link entries
 * by entry number. They share the classes table: a class named in both documents is one entry
 * there, which is what connects a drug to the interactions of its classes. A failure is remembered
 * and the walk goes on, so one bad name does not lose the rest.
 */
#include "medical_tables.h"

#include "reporter.h"

namespace {

constexpr int32_t kWarningNewDrug = 126;
constexpr int32_t kWarningNewClass = 127;
constexpr uint32_t kTagDrugClass = 296;
constexpr uint32_t kTagOtherClass = 279;
constexpr uint32_t kTagDescription = 293;

bool IsElement(const XmlNode& node, const char16_t* name) {
  return node.kind == kXmlElement && node.text.EqualsWide(name);
}

// The element's first child when that is a text node, else null.
const String* FirstText(XmlParser& document, const XmlNode& element) {
  if (element.ChildCount() == 0) return nullptr;
  const XmlNode& first = document.NodeAt(element.Child(0));
  return first.kind == kXmlText ? &first.text : nullptr;
}

// The entry of the text as a key of the table, made when new (*is_new); -1
// when it cannot be added.
int32_t AddName(IndexTable* table, const String& text, bool* is_new) {
  // Stays -1 unless the table fills in an entry, which is how callers recognise a name that was
  // not added.
  int32_t entry = -1;
  *is_new = table->AddKeyIfNew(text.data(), text.length(), false, &entry, text.code_page());
  return entry;
}

// True means failure, as with the merges themselves: the callers set their failed flag on it.
bool AddTagValue(IndexTable* table, int32_t entry, uint32_t tag, int32_t value) {
  const uint32_t word = static_cast<uint32_t>(value);
  return table->SetEntryTagValue(&word, entry, tag);
}

}  // namespace

bool MergeDrugDefinitions(Reportable* report, XmlParser& definitions, IndexTable* drugs,
                          IndexTable* classes, bool definitions_merged, bool interactions_merged) {
  bool failed = false;
  for (uint32_t i = 0; i < definitions.NodeCount(); ++i) {
    const XmlNode& name = definitions.NodeAt(i);
    // The search starts at the Name and steps up to its parent, so a node without a parent cannot
    // name a drug.
    if (!IsElement(name, u"Name") || name.parent == kXmlNoNode) continue;
    const String* drug_name = FirstText(definitions, name);
    const XmlNode& drug_node = definitions.NodeAt(name.parent);
    if (drug_name == nullptr || !IsElement(drug_node, u"id_Specialite")) continue;
    bool is_new = false;
    // A drug listed twice gets its existing entry back, so the classes of both elements gather on
    // one entry.
    const int32_t drug = AddName(drugs, *drug_name, &is_new);
    if (is_new && definitions_merged) Reporter::ReportWarning(kWarningNewDrug, report);
    if (drug < 0) {
      failed = true;
      continue;
    }
    for (uint32_t c = 0; c < drug_node.ChildCount(); ++c) {
      const XmlNode& child = definitions.NodeAt(drug_node.Child(c));
      const String* class_name =
          IsElement(child, u"ClassName") ? FirstText(definitions, child) : nullptr;
      if (class_name == nullptr) continue;
      const int32_t drug_class = AddName(classes, *class_name, &is_new);
      if (is_new && interactions_merged) Reporter::ReportWarning(kWarningNewClass, report);
      if (drug_class < 0) {
        failed = true;
      } else if (AddTagValue(drugs, drug, kTagDrugClass, drug_class)) {
        failed = true;
      }
    }
  }
  return failed;
}

bool MergeDrugInteractions(Reportable* report, XmlParser& interactions, IndexTable* classes,
                           IndexTable* working) {
  bool failed = false;
  for (uint32_t i = 0; i < interactions.NodeCount(); ++i) {
    const XmlNode& interaction = interactions.NodeAt(i);
    if (!IsElement(interaction, u"interaction") || interaction.ChildCount() == 0) continue;
    int32_t class1 = -1, class2 = -1, desc = -1;
    for (uint32_t c = 0; c < interaction.ChildCount(); ++c) {
      const XmlNode& child = interactions.NodeAt(interaction.Child(c));
      if (child.kind != kXmlElement) continue;
      int32_t* side = nullptr;
      // A side stays below 0 until a class is added for it, so a class1 without leading text
      // leaves room for a later one, while a class1 after a successful one is ignored.
      if (class1 < 0 && IsElement(child, u"class1")) {
        side = &class1;
      } else if (class2 < 0 && IsElement(child, u"class2")) {
        side = &class2;
      } else if (desc < 0 && IsElement(child, u"desc")) {
        // Every text child is inserted; the last one is the description.
        for (uint32_t t = 0; t < child.ChildCount(); ++t) {
          const XmlNode& text = interactions.NodeAt(child.Child(t));
          if (text.kind != kXmlText) continue;
          desc = working->AddTextKey(text.text.data(), text.text.length());
          if (desc < 0) failed = true;
        }
        continue;
      }
      const String* class_name = side != nullptr ? FirstText(interactions, child) : nullptr;
      if (class_name == nullptr) continue;
      bool is_new = false;
      *side = AddName(classes, *class_name, &is_new);
      if (is_new) Reporter::ReportWarning(kWarningNewClass, report);
      if (*side < 0) failed = true;
    }
    if (class1 < 0 || class2 < 0) continue;
    if (desc < 0) {
      // Without a description the empty text is added as a key, so that tag 293 still gets a value
      // beside tag 279.
      desc = working->AddTextKey(nullptr, 0);
      if (desc < 0) {
        failed = true;
        continue;
      }
    }
    // The description is not tried when adding the class failed, since a lone 293 value would
    // shift the pairing of all later ones.
    if (AddTagValue(classes, class1, kTagOtherClass, class2) ||
        AddTagValue(classes, class1, kTagDescription, desc)) {
      failed = true;
    }
  }
  return failed;
}
