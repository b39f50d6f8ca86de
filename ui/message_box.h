// The program's message box: the text, an OK button and the information
// icon, captioned "Message" (never translated) unless another caption is
// given. Modal; returns when the user closes it.
#pragma once

#include <wx/string.h>

class wxWindow;

inline constexpr char kMessageCaption[] = "Message";

void ShowMessage(wxWindow* parent, const wxString& text, const wxString& caption = kMessageCaption);

// The caption of the EPUB validator's results (translated).
wxString EpubcheckCaption();
