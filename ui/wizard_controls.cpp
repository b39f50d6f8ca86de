/*
 * Creates the wizard's buttons, radio buttons and help control in one of two kinds, chosen by the
 * `skinned` flag, and hands them back as plain wxWindow pointers. Callers therefore need not know
 * the kind: IsRadioSelected and SelectRadio find it out again at run time by casting.
 * FitChoiceToTexts stands apart and sizes a choice control from the texts it holds at that moment.
 */
#include "wizard_controls.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/gdicmn.h>
#include <wx/hyperlink.h>
#include <wx/radiobut.h>

#include <algorithm>

#include "app_resources.h"
#include "settings.h"
#include "skin/skin_button.h"
#include "skin/skin_radio_button.h"

wxWindow* MakeWizardButton(wxWindow* parent, int id, const wxString& label, bool skinned) {
  if (!skinned) {
    return new wxButton(parent, id, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                        "button");
  }
  auto* button = new wxSkinButton(parent, id, label);
  button->SetBitmaps(
      GetSkinBitmap("skin_button_normal.xpm"), GetSkinBitmap("skin_button_hover.xpm"),
      GetSkinBitmap("skin_button_pressed.xpm"), GetSkinBitmap("skin_button_disabled.xpm"));
  button->SetForegroundColour(*wxWHITE);
  button->SetSecondColour(*wxRED);
  return button;
}

wxWindow* MakeWizardRadio(wxWindow* parent, int id, const wxString& label, long style,
                          bool skinned) {
  if (!skinned) {
    return new wxRadioButton(parent, id, label, wxDefaultPosition, wxDefaultSize, style,
                             wxDefaultValidator, "radioButton");
  }
  auto* radio = new wxSkinRadioButton(parent, id, label, wxDefaultPosition, wxDefaultSize, style);
  radio->SetBitmaps(GetSkinBitmap("skin_radio_on.xpm"), GetSkinBitmap("skin_radio_off.xpm"));
  radio->SetForegroundColour(*wxWHITE);
  radio->SetBackgroundColour(CSettings::Get().m_skinBackground);
  return radio;
}

// Tries each radio class in turn. A dynamic_cast of null gives null, so a null pointer, like a
// window of another class, falls through both tests to false.
bool IsRadioSelected(const wxWindow* radio) {
  if (const auto* skinned = dynamic_cast<const wxSkinRadioButton*>(radio)) {
    return skinned->GetValue();
  }
  if (const auto* plain = dynamic_cast<const wxRadioButton*>(radio)) return plain->GetValue();
  return false;
}

void SelectRadio(wxWindow* radio) {
  if (auto* skinned = dynamic_cast<wxSkinRadioButton*>(radio)) {
    skinned->SetValue(true);
  } else if (auto* plain = dynamic_cast<wxRadioButton*>(radio)) {
    plain->SetValue(true);
  }
}

wxWindow* MakeStepHelpControl(wxWindow* parent, int id, bool skinned) {
  if (skinned) {
    auto* button = new wxSkinButton(parent, id, "(?)");
    // Three pictures here, where the push button above passes a fourth for its disabled state.
    button->SetBitmaps(GetSkinBitmap("skin_help_normal.xpm"), GetSkinBitmap("skin_help_hover.xpm"),
                       GetSkinBitmap("skin_help_pressed.xpm"));
    button->SetForegroundColour(*wxWHITE);
    button->SetSecondColour(*wxRED);
    return button;
  }
  // The address is never used: the wizard takes the click and does not pass
  // it on to the browser. The generic control, since the native one keeps
  // the theme's link colours.
  auto* link = new wxGenericHyperlinkCtrl(parent, id, "(?)", "#", wxDefaultPosition, wxDefaultSize,
                                          wxHL_DEFAULT_STYLE, "hyperlink");
  link->SetNormalColour(wxColour(255, 255, 0));
  link->SetHoverColour(*wxRED);
  link->SetVisitedColour(*wxRED);
  // Bold() returns a new font, so the size set next changes this copy and not the shared
  // wxNORMAL_FONT.
  wxFont font = wxNORMAL_FONT->Bold();
  font.SetPointSize(10);
  link->SetFont(font);
  return link;
}

void FitChoiceToTexts(wxChoice* choice, int minWidth) {
  // The drop-down arrow and the padding around the text of this toolkit's
  // choice.
  constexpr int kArrowAndPadding = 64;
  // Stays 0 for a choice without texts, which then gets the larger of `minWidth` and 64.
  int widest = 0;
  for (const wxString& text : choice->GetStrings()) {
    widest = std::max(widest, choice->GetTextExtent(text).x);
  }
  // A widest text of 150 pixels needs 150 + 64 = 214, which wins over a `minWidth` of 200 but not
  // over 300. The height of -1 leaves that direction unconstrained. Texts added later are not
  // measured until the function is called again.
  choice->SetMinSize(wxSize(std::max(minWidth, widest + kArrowAndPadding), -1));
}
