// The page builders of the wizard and the frame every page shares.
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "job_wizard.h"
#include "my_file_picker_ctrl.h"
#include "settings.h"
#include "wizard_controls.h"

namespace {

// The colour of the gauges' bar in the skin.
const wxColour kSkinGaugeColour(23, 201, 24);

// Pass an id only when the text changes later: the import and conversion labels are found again
// through FindWindow by theirs. A label made with wxID_ANY keeps the text it was built with.
wxStaticText* Label(wxWindow* parent, const wxString& text, int id = wxID_ANY) {
  return new wxStaticText(parent, id, text, wxDefaultPosition, wxDefaultSize, 0, "staticText");
}

// The box starts unchecked. Its state is to be loaded by TransferDataToWindow at the end of the
// page, which needs the id to find it.
wxCheckBox* Check(wxWindow* parent, int id, const wxString& label) {
  return new wxCheckBox(parent, id, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                        "checkBox");
}

}  // namespace

// Call this once per page, before any row is made, and hand the returned column to EndPage. The
// column already belongs to the panel's sizer, so the caller adds rows to it and must not delete
// it.
wxBoxSizer* CJobWizard::BeginPage(const wxString& title) {
  CloseStepHelp();
  auto* outer = new wxBoxSizer(wxHORIZONTAL);
  auto* column = new wxBoxSizer(wxVERTICAL);
  outer->AddSpacer(8);
  outer->Add(column, 1, wxEXPAND);
  outer->AddSpacer(8);
  // The two spacers of 8 count towards this minimum, so the column gets at least 600 - 8 - 8 = 584
  // pixels of width.
  outer->SetMinSize(600, 400);
  // The panel takes ownership of the new sizer and deletes the one of the previous page. Rows
  // added to the column afterwards still take part, because the layout is only done in EndPage.
  SetSizer(outer);

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  wxStaticText* heading = Label(this, title);
  // Bold() returns a changed copy, so the panel's own font, which other controls may inherit,
  // stays as it is.
  wxFont font = GetFont().Bold();
  font.SetPointSize(12);
  heading->SetFont(font);
  row->Add(heading, 0, wxALIGN_CENTER_VERTICAL);
  row->Add(MakeStepHelpControl(this, kIdStepHelp, m_skinned), 0, wxLEFT | wxALIGN_CENTER_VERTICAL,
           8);
  column->Add(row, 0, wxTOP | wxBOTTOM, 8);
  return column;
}

// Must be the builder's last call: a row added after it would miss the layout, and a control made
// after it would miss its value. The builder must have set m_step before, since the transfer at
// the end works on the current step.
void CJobWizard::EndPage(wxBoxSizer* column, const wxString& helpLabel,
                         std::initializer_list<PageButton> buttons) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(MakeWizardButton(this, kIdWizardExit, _("E&xit"), m_skinned), 0, m_buttonFlags, 5);
  row->Add(MakeWizardButton(this, kIdWizardHelp, helpLabel, m_skinned), 0, m_buttonFlags, 5);
  row->AddStretchSpacer();
  for (const PageButton& button : buttons) {
    // An entry with wxID_ANY stands for a further stretching space and its label is ignored.
    // Stretching spaces share the spare width equally: with two of them and 200 spare pixels, each
    // takes 100.
    if (button.id == wxID_ANY) {
      row->AddStretchSpacer();
    } else {
      row->Add(MakeWizardButton(this, button.id, button.label, m_skinned), 0, m_buttonFlags, 5);
    }
  }
  column->Add(row, 0, wxEXPAND | wxBOTTOM, 8);
  Layout();
  TransferDataToWindow();
}

// Going back to this page keeps the job and its choices; a fresh job is made only when the handle
// is empty.
void CJobWizard::CreateStep1Page() {
  if (!m_job) {
    m_job.Reset(new CJob);
    // The remembered PDF belongs to the former job. Left in place, it would make StartImport clear
    // the new job's output path as if that had been made for another PDF.
    m_outputPdf.clear();
  }
  m_step = 1;
  wxBoxSizer* column = BeginPage(_("Select PDF file - Step 1/6"));
  column->Add(new CMyFilePickerCtrl(this, kIdPdfPicker, wxEmptyString, _("Select a PDF"),
                                    "PDF files (*.pdf)|*.pdf", wxDefaultPosition, wxDefaultSize,
                                    wxFD_OPEN, m_skinned),
              0, wxEXPAND | wxTOP | wxBOTTOM, 5);
  column->Add(Label(this, _("Output file type:")), 0, wxTOP, 10);
  // wxRB_GROUP opens the group and the next two radios, made without it, join it. They must
  // therefore follow directly in this order for the three to exclude one another.
  column->Add(MakeWizardRadio(this, kIdTypeEpub, _("EPUB"), wxRB_GROUP, m_skinned), 0, wxTOP, 5);
  column->Add(MakeWizardRadio(this, kIdTypeHtml, _("HTML"), 0, m_skinned), 0, wxTOP, 5);
  column->Add(MakeWizardRadio(this, kIdTypeTavr, _("KELVAR (tavr)"), 0, m_skinned), 0, wxTOP, 5);
  column->AddStretchSpacer();
  // Empty until an import reports something: OnImportProgress writes the page count here, and a
  // cancelled import leaves its notice.
  column->Add(Label(this, wxEmptyString, kIdImportLabel), 0, wxEXPAND | wxTOP, 5);
  // The range of 100 is a placeholder. The first progress line replaces it by the total: "PN:3/12"
  // sets the range to 12 and the value to 3. The width of -1 leaves the width to the sizer.
  auto* gauge = new wxGauge(this, kIdImportGauge, 100, wxDefaultPosition, wxSize(-1, 22),
                            wxGA_HORIZONTAL, wxDefaultValidator, "gauge");
  if (m_skinned) gauge->SetForegroundColour(kSkinGaugeColour);
  column->Add(gauge, 0, wxEXPAND | wxTOP, 5);
  EndPage(column, _("He&lp"), {{kIdWizardNext, _("&Next")}});
}

// Without a job the page consists of the title and the bottom row only, as the body needs the job
// to be built from.
void CJobWizard::CreateStep2Page() {
  m_step = 2;
  wxBoxSizer* column = BeginPage(_("Select area to extract text (measured by pixel) - Step 2/6"));
  if (m_job) {
    // The preview area is worked out from the panel's size at this moment, before the new page is
    // laid out. The callback lets the body create buttons that are children of the wizard and
    // follow its skin.
    m_textArea.Build(this, column, *m_job, PreviewArea(GetClientSize(), m_skinned),
                     CSettings::Get().GetDpi(), [this](int id, const wxString& label) {
                       return MakeWizardButton(this, id, label, m_skinned);
                     });
  }
  column->AddStretchSpacer();
  EndPage(column, _("&Help"), {{kIdWizardPrevious, _("&Previous")}, {kIdWizardNext, _("&Next")}});
}

void CJobWizard::CreateStep3Page() {
  m_step = 3;
  wxBoxSizer* column = BeginPage(_("Fix characters in extracted text (RECOMMENDED) - Step 3/6"));
  if (m_job) {
    // The body gets the address of the similar-fonts flag in the settings, not a copy of its
    // value, so it works on the program-wide setting rather than on one of this job.
    m_fixChars.Build(this, column, m_job->m_databasePath, &CSettings::Get().m_changeSimilarFonts,
                     [this](int id, const wxString& label, long style) {
                       return MakeWizardRadio(this, id, label, style, m_skinned);
                     });
  } else {
    // With no body on the page, this space keeps the button row at the bottom.
    column->AddStretchSpacer();
  }
  EndPage(column, _("&Help"), {{kIdWizardPrevious, _("&Previous")}, {kIdWizardNext, _("&Next")}});
}

// Needs no job to be built: the controls start empty here, and the transfer in EndPage fills them.
void CJobWizard::CreateStep4Page() {
  m_step = 4;
  wxBoxSizer* column = BeginPage(_("Select a rule set to process PDF file (OPTIONAL) - Step 4/6"));
  column->Add(
      MakeWizardRadio(this, kIdDefaultRule, _("Use default rules set"), wxRB_GROUP, m_skinned), 0,
      wxTOP, 5);
  column->Add(MakeWizardRadio(this, kIdCustomRule, _("Use custom rules set"), 0, m_skinned), 0,
              wxTOP, 5);
  column->Add(new CMyFilePickerCtrl(this, kIdRulePicker, wxEmptyString, _("Select a rule set"),
                                    "Rules (*.lua)|*.lua", wxDefaultPosition, wxDefaultSize,
                                    wxFD_OPEN, m_skinned),
              0, wxEXPAND | wxTOP, 5);
  column->Add(Check(this, kIdEditRule, _("Edit rule after clicking 'Next' button")), 0, wxTOP, 10);
  column->AddStretchSpacer();
  EndPage(column, _("&Help"), {{kIdWizardPrevious, _("&Previous")}, {kIdWizardNext, _("&Next")}});
}

void CJobWizard::CreateStep5Page() {
  m_step = 5;
  wxBoxSizer* column = BeginPage(_("Edit rule set  (OPTIONAL) - Step 5/6"));
  // The line breaks are part of the translated text, because a static text does not wrap by
  // itself. A translation has to carry its own.
  wxStaticText* note = Label(
      this, _("Note:\n* To choose language of epub, please click 'Edit' button and search\nthe "
              "text 'g_book_language' in the editor.\n* Editing the rule set is recommended for "
              "advanced users only.\nThe default edit location is located in a temporary work "
              "folder so if\nyou wish to keep this rule set for future use, save it into "
              "different\nlocation before exiting this program."));
  wxFont font = GetFont().Bold();
  font.SetPointSize(10);
  note->SetFont(font);
  column->Add(note, 0, wxTOP | wxBOTTOM, 5);
  column->Add(Label(this, _("Full path of rule file:")), 0, wxTOP, 10);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  // The path is read once, while the page is built; a later change of the job's rule path shows
  // only after a rebuild. Proportion 1 gives the label the spare width and keeps the Edit button
  // at the right edge.
  row->Add(Label(this, m_job ? m_job->m_rulePath : wxString()), 1, wxALIGN_CENTER_VERTICAL);
  row->Add(MakeWizardButton(this, kIdEditButton, _("&Edit"), m_skinned), 0, wxLEFT, 5);
  column->Add(row, 0, wxEXPAND | wxTOP, 5);
  column->AddStretchSpacer();
  EndPage(column, _("&Help"), {{kIdWizardPrevious, _("&Previous")}, {kIdWizardNext, _("&Next")}});
}

// The output type decides the texts, the file filter and which optional rows exist, so a changed
// type shows only when the page is built again.
void CJobWizard::CreateStep6Page() {
  m_step = 6;
  const int type = m_job ? m_job->m_outputType : OUTPUT_EPUB;
  // ORDER OUTPUT TYPES
  const wxString titles[] = {_("Select location for ePub file - Step 6/6"),
                             _("Select location for HTML file - Step 6/6"),
                             _("Select location of output file - Step 6/6")};
  const char* const wildcards[] = {"EPUB files (*.epub)|*.epub", "HTML files (*.html)|*.html",
                                   "All files (*.*)|*.*"};
  const wxString renames[] = {_("Rename your ePub file"), _("Rename your HTML file:"),
                              _("Rename your output file:")};
  // The three arrays above are indexed by output type and must keep the same order and length. A
  // type outside 0 to 2, such as -1, falls back to the EPUB texts instead of reading past the
  // arrays.
  const int index = type >= 0 && type < 3 ? type : OUTPUT_EPUB;

  wxBoxSizer* column = BeginPage(titles[index]);
  column->Add(new CMyFilePickerCtrl(this, kIdOutputPicker, wxEmptyString, _("Select a file"),
                                    wildcards[index], wxDefaultPosition, wxDefaultSize,
                                    wxFD_SAVE | wxFD_OVERWRITE_PROMPT, m_skinned),
              0, wxEXPAND | wxTOP, 5);
  column->Add(Check(this, kIdOpenFolder, _("Open converted files folder when finished")), 0, wxTOP,
              8);
  column->Add(Check(this, kIdOpenBook, _("Open converted file when finished")), 0, wxTOP, 5);
  column->Add(Check(this, kIdRenameCheck, renames[index]), 0, wxTOP, 5);
  auto* renameRow = new wxBoxSizer(wxHORIZONTAL);
  renameRow->AddSpacer(16);
  // wxTE_PROCESS_ENTER makes the Enter key arrive as an event of this field; without it
  // OnRenameEnter could not be reached from the keyboard.
  auto* rename = new wxTextCtrl(this, kIdRenameText, wxEmptyString, wxDefaultPosition,
                                wxSize(255, -1), wxTE_PROCESS_ENTER, wxDefaultValidator, "text");
  // Starts disabled, in step with the rename box above, which starts unchecked.
  rename->Disable();
  renameRow->Add(rename, 0);
  column->Add(renameRow, 0, wxTOP, 5);
  // For HTML these choices are not created, so FindWindow returns null for both cover ids and code
  // that looks them up has to allow for that.
  if (type == OUTPUT_EPUB || type == OUTPUT_TAVR) {
    const struct {
      int id;
      wxString label;
      wxString choices[3];
    } covers[] = {
        {kIdFrontCover,
         _("Front Cover:"),
         {_("Do not create front cover"), _("Create front cover from first page"),
          _("Use custom front cover from file")}},
        {kIdBackCover,
         _("Back Cover: "),
         {_("Do not create back cover"), _("Create back cover from last page"),
          _("Use custom back cover from file")}},
    };
    // Labels in one column and choices in the next, so that both choices
    // start at the same place; each choice at least 200 pixels and as wide
    // as its longest text.
    auto* rows = new wxFlexGridSizer(2, 5, 5);
    for (const auto& cover : covers) {
      rows->Add(Label(this, cover.label), 0, wxALIGN_CENTER_VERTICAL);
      // The count of 3 must match the size of the choices array. Selection 0 means no cover, 1 a
      // cover made from a page of the PDF, 2 a picture from a file.
      auto* choice = new wxChoice(this, cover.id, wxDefaultPosition, wxDefaultSize, 3,
                                  cover.choices, 0, wxDefaultValidator, "choice");
      FitChoiceToTexts(choice, 200);
      rows->Add(choice, 0);
    }
    column->Add(rows, 0, wxTOP, 5);
  }
  if (type == OUTPUT_TAVR) {
    column->Add(Check(this, kIdUploadToDevice, _("Upload to kelvar when conversion is done")), 0,
                wxTOP, 5);
  }
  column->AddStretchSpacer();
  // This text stands until a conversion reports; UpdateConversionProgress then puts the
  // percentage, or the name of the phase, in its place.
  column->Add(Label(this, _("Conversion Progress:"), kIdConvertLabel), 0, wxEXPAND | wxTOP, 5);
  auto* gauge = new wxGauge(this, kIdConvertGauge, 100, wxDefaultPosition, wxSize(-1, 22),
                            wxGA_HORIZONTAL, wxDefaultValidator, "gauge");
  if (m_skinned) gauge->SetForegroundColour(kSkinGaugeColour);
  column->Add(gauge, 0, wxEXPAND | wxTOP, 5);
  // The forward button keeps the id it has on the other pages, so the code that relabels, disables
  // or focuses it works here too; only its label says Convert.
  EndPage(column, _("&Help"),
          {{wxID_ANY, wxString()},
           {kIdWizardNewJob, _("&New Job")},
           {kIdWizardPrevious, _("&Previous")},
           {kIdWizardNext, _("Con&vert")}});
}
