// The wizard's controls that come skinned or plain: push buttons, radio
// buttons and the step-help control. Skinned ones are the skin kit's (state
// pictures, white label, red second colour; radio buttons on the skin's
// background); plain ones are the toolkit's.
//
// Both kinds send the same command events (wxEVT_BUTTON, wxEVT_RADIOBUTTON)
// with their ids, so one event table serves both. Main thread only.
#pragma once

#include <wx/string.h>

class wxChoice;

class wxWindow;

// A push button with `label` (already translated).
wxWindow* MakeWizardButton(wxWindow* parent, int id, const wxString& label, bool skinned);

// A radio button; `style` wxRB_GROUP starts a group.
wxWindow* MakeWizardRadio(wxWindow* parent, int id, const wxString& label, long style,
                          bool skinned);
// Whether a radio button of either kind is selected; false for null.
bool IsRadioSelected(const wxWindow* radio);
// Selects a radio button of either kind (the rest of its group clears); no
// event is sent. Null does nothing.
void SelectRadio(wxWindow* radio);

// The "(?)" control: a skin button with the help pictures, or a hyperlink
// (yellow, red on hover and once visited, bold 10 points) whose address is
// never opened. Its click reaches `owner` as wxEVT_BUTTON (skinned) or
// wxEVT_HYPERLINK (plain).
wxWindow* MakeStepHelpControl(wxWindow* parent, int id, bool skinned);

// Makes `choice` at least `minWidth` pixels wide and wide enough for its
// longest text with the toolkit's arrow and padding beside it (the toolkit's
// own best size may cut a text short, or not know texts added later).
void FitChoiceToTexts(wxChoice* choice, int minWidth = 0);
