// BuildContext: the open form and the global-name entries of forms and their
// controls.
#include "build_context.h"
#include "code_page.h"
#include "reporter.h"

namespace {

// Gathers one form at a time and writes it to the global-name table when it closes. OpenForm
// settles the name and reserves its key, AddFormControl appends to openForm, and CloseForm sets
// the end position and passes the whole to AddFormToIndex, which stores tagged values on entries
// for the form and its controls. The small tag helpers return true on failure, while
// AddFormToIndex returns true on success.
constexpr int32_t kErrorMemory = 14;
constexpr int32_t kWarningNestedForm = 101;
constexpr int32_t kWarningNoForm = 104;
constexpr int32_t kWarningFormNotOpen = 105;
constexpr int32_t kWarningFormNameUsed = 107;
constexpr uint32_t kNameTries = 1000;

// Tags of the global-name entries of forms.
constexpr uint32_t kTagKind = 257;             // 1, one value: 1 for a form, else the control kind
constexpr uint32_t kTagControlPosition = 258;  // 2, one value
constexpr uint32_t kTagFormLink = 277;         // 21, one value: the form's entry
constexpr uint32_t kTagControlLink = 278;      // 22, one value: the control's entry
// A tag is 256 times the number of its values plus the tag number, so 518 is 2 * 256 + 6 and 779
// is 3 * 256 + 11. SetTag passes no count, so the array it is given must hold as many words as the
// tag says.
constexpr uint32_t kTagFormRange = 518;        // 6, (start, end)
constexpr uint32_t kTagSwitch = 519;           // 7, (switch, value)
constexpr uint32_t kTagText = 779;             // 11, (field, string reference, byte length)

// Field numbers of tag 779 and switch numbers of tag 519.
enum : uint32_t {
  kFieldAction = 0,
  kFieldEnctype = 1,
  kFieldMethod = 2,
  kFieldValue = 3,
  kSwitchChecked = 5,
  kSwitchSelected = 6,
  kSwitchAutoSubmit = 7,
  kFieldOnsubmit = 8,
  kSwitchPersistent = 9,
};

// Adds the text as a key (duplicates allowed or not); its entry or -1.
int32_t AddKey(IndexTable& names, const String& key, bool allow_duplicate) {
  int32_t entry = -1;
  names.AddKeyIfNew(key.data(), key.length(), allow_duplicate, &entry, key.code_page());
  return entry;
}

// Stores the values on the entry; an entry the table refused (-1, reported
// there) takes nothing. True on failure.
bool SetTag(IndexTable& names, int32_t entry, uint32_t tag, const uint32_t* values) {
  return entry >= 0 && names.SetEntryTagValue(values, entry, tag);
}

// Stores the text under tag 779 with its field number: the reference of its
// bytes interned in the table and their length. True on failure.
bool SetText(IndexTable& names, int32_t entry, uint32_t field, const String& text) {
  if (entry < 0) return false;
  String converted;
  converted.mute = true;
  const int32_t reference = names.InternString(text, &converted);
  if (reference < 0) return true;
  const uint32_t values[3] = {field, static_cast<uint32_t>(reference), converted.length()};
  return SetTag(names, entry, kTagText, values);
}

bool SetSwitch(IndexTable& names, int32_t entry, uint32_t which, uint32_t value) {
  const uint32_t values[2] = {which, value};
  return SetTag(names, entry, kTagSwitch, values);
}

}  // namespace

bool AddFormNameIfNew(IndexTable& names, const FormRef& form) {
  if (form.name.length() == 0) return false;
  int32_t entry = -1;
  return names.AddKeyIfNew(form.name.data(), form.name.length(), false, &entry,
                           form.name.code_page());
}

// Tries names built from the counter in base 36 until the table accepts one: counter 1 gives
// 1__form and 36 gives 10__form. The counter belongs to the caller and goes on from its last
// value, so earlier names are not tried again. form.name changes on success alone; after
// kNameTries taken names, or when the table refuses keys, it stays as it was.
bool MakeUniqueFormName(FormRef& form, IndexTable& names, uint32_t* counter) {
  for (uint32_t tries = 0; tries < kNameTries; ++tries) {
    ++*counter;
    String name(u"");
    name.mute = true;
    name.AppendNumber(*counter, 36);
    name.AppendWide(u"__form");
    if (form.name.code_page() != kCodePageNone && form.name.code_page() != kCodePageUtf16) {
      name.ConvertToCodePage(form.name.code_page());
    }
    int32_t entry = -1;
    if (names.AddKeyIfNew(name.data(), name.length(), false, &entry, name.code_page())) {
      name.mute = false;
      form.name = std::move(name);
      return true;
    }
    if (entry < 0) return false;  // the table cannot take keys
  }
  return false;
}

bool AddFormToIndex(const FormRef& form, IndexTable& names) {
  // OpenForm has already added this name, so the call normally finds the existing key and gets its
  // entry back.
  const int32_t entry = AddKey(names, form.name, false);
  bool failed = false;
  if (form.mainFlow != 0) {
    const uint32_t range[2] = {form.position, form.end};
    failed |= SetTag(names, entry, kTagFormRange, range);
  }
  const uint32_t one = 1;
  failed |= SetTag(names, entry, kTagKind, &one);
  failed |= SetText(names, entry, kFieldAction, form.action);
  failed |= SetText(names, entry, kFieldMethod, form.method);
  failed |= SetText(names, entry, kFieldEnctype, form.enctype);
  if (form.autoSubmit != 0) failed |= SetSwitch(names, entry, kSwitchAutoSubmit, 1);
  if (form.persistent != 0) failed |= SetSwitch(names, entry, kSwitchPersistent, 1);
  if (form.onsubmit.length() != 0) failed |= SetText(names, entry, kFieldOnsubmit, form.onsubmit);

  const uint32_t form_entry = static_cast<uint32_t>(entry);
  for (uint32_t i = 0; i < form.controls.Count(); ++i) {
    const FormControlRef& control = form.controls[i];
    // A control's key is the form name, a dot and the control name, such as login.user. Duplicates
    // are allowed because controls of one form may share a name, as radio buttons do, and still
    // need values of their own.
    String key(form.name);
    key.mute = true;
    key.AppendChar('.');
    key.Append(control.name);
    const int32_t control_entry = AddKey(names, key, true);
    if (form.mainFlow != 0) {
      failed |= SetTag(names, control_entry, kTagControlPosition, &control.position);
    }
    failed |= SetTag(names, control_entry, kTagKind, &control.kind);
    if (control.value.length() != 0) {
      failed |= SetText(names, control_entry, kFieldValue, control.value);
    }
    if (control.kind == kControlSelect && control.selectedIndex != 0) {
      failed |= SetSwitch(names, control_entry, kSwitchSelected,
                          static_cast<uint32_t>(control.selectedIndex));
    }
    if ((control.kind == kControlCheckbox || control.kind == kControlRadio) &&
        control.checked != 0) {
      failed |= SetSwitch(names, control_entry, kSwitchChecked, 1);
    }
    // form_entry comes from a cast, so a refused form, entry -1, would be stored as 4294967295;
    // the test on entry keeps that link out.
    if (entry >= 0) failed |= SetTag(names, control_entry, kTagFormLink, &form_entry);
    if (form.mainFlow != 0) {
      // Scripts find the control under its text position too.
      String position(u"");
      position.mute = true;
      position.AppendNumber(control.position);
      position.ConvertToCodePage(kCodePageRaw7Bit);
      const int32_t position_entry = AddKey(names, position, true);
      const uint32_t control_word = static_cast<uint32_t>(control_entry);
      if (entry >= 0) failed |= SetTag(names, position_entry, kTagFormLink, &form_entry);
      if (control_entry >= 0) {
        failed |= SetTag(names, position_entry, kTagControlLink, &control_word);
      }
    }
  }
  return !failed;
}

// Starts a form unless one is open; a nested form is dropped with a warning and the outer one
// stays open.
void BuildContext::OpenForm(FormRef& form) {
  if (FormIsOpen()) {
    Reporter::ReportWarning(kWarningNestedForm, this);
    return;
  }
  if (indexSet) {
    IndexTable& names = *indexSet->globalNames;
    if (form.name.length() == 0) {
      MakeUniqueFormName(form, names, &formNameCounter);
    } else if (!AddFormNameIfNew(names, form)) {
      // The old name is registered before MakeUniqueFormName overwrites it, since the warning has
      // to show it.
      const int32_t old_name = Reporter::RegisterText(form.name, kSlotKindText);
      MakeUniqueFormName(form, names, &formNameCounter);
      Reporter::ReportWarning(kWarningFormNameUsed, this, old_name);
    }
  }
  openForm = std::move(form);
  // The move took the contents of form, so the name is copied back for the caller, who may have
  // been given a generated one.
  form.name = openForm.name;
}

void BuildContext::AddFormControl(FormControlRef&& control) {
  if (!FormIsOpen()) {
    Reporter::ReportWarning(kWarningNoForm, this);
    return;
  }
  FormControlRef* added = openForm.controls.AppendNew();
  if (added == nullptr) {
    Reporter::ReportError(kErrorMemory, this);
    return;
  }
  *added = std::move(control);
}

void BuildContext::CloseForm(uint32_t end) {
  if (!indexSet) return;
  if (!FormIsOpen()) {
    Reporter::ReportWarning(kWarningFormNotOpen, this);
    return;
  }
  // A form left without a name has no key to be stored under, so it and its controls are dropped.
  if (openForm.name.length() != 0) {
    openForm.end = end;
    if (!AddFormToIndex(openForm, *indexSet->globalNames))
      Reporter::ReportError(kErrorMemory, this);
  }
  // An empty form replaces the old one even when writing failed, so its controls do not carry over
  // to the next.
  openForm = FormRef();
}
