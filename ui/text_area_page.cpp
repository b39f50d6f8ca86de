#include "text_area_page.h"

#include <wx/dc.h>
#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include <algorithm>

#include "job.h"
#include "page_images.h"

namespace {

// ORDER MARGINS: left, right, top, bottom, as in TextRect.
const int kMarginIds[4] = {kIdMarginLeft, kIdMarginRight, kIdMarginTop, kIdMarginBottom};

// Room for the ruler's ticks and numbers beside the preview.
constexpr int kRulerRoomLeft = 30;
constexpr int kRulerRoomTop = 24;

wxSpinCtrl* Spin(wxWindow* wizard, int id) {
  return wizard ? dynamic_cast<wxSpinCtrl*>(wizard->FindWindow(id)) : nullptr;
}

}  // namespace

wxSize PreviewArea(const wxSize& client, bool skinned) {
  // Beside the preview the page holds its title row, the room of the ruler,
  // the spin row, the page row and the bottom row; with this toolkit's
  // controls (a spin control is 34 pixels high) they take about 190 pixels,
  // 210 with the taller plain buttons.
  return wxSize(client.x - 20 - kRulerRoomLeft, client.y - (skinned ? 190 : 210));
}

wxString TextAreaProblem(const TextRect& rect) {
  wxString problem;
  if (rect.left >= rect.right) {
    problem += wxString::Format(_("Left (%d) must be less than Right (%d)."), rect.left, rect.right);
  }
  if (rect.top >= rect.bottom) {
    if (!problem.empty()) problem += "\n";
    problem += wxString::Format(_("Top (%d) must be less than Bottom (%d)."), rect.top, rect.bottom);
  }
  if (problem.empty()) return problem;
  return _("The text area holds no text:") + "\n" + problem;
}

void CTextAreaPage::Build(wxWindow* wizard, wxSizer* sizer, CJob& job, const wxSize& area, int dpi,
                          const PageButtonMaker& makeButton) {
  m_wizard = wizard;
  CPagePreview* preview = CreatePreview(wizard, kIdPreview, job, area, dpi, &m_info, &m_page);
  // A sizer item has one border for all its sides, and the left ruler needs
  // more room than the top one: the preview sits in a row after a spacer.
  auto* previewRow = new wxBoxSizer(wxHORIZONTAL);
  previewRow->AddSpacer(kRulerRoomLeft);
  previewRow->Add(preview, 0, wxTOP, kRulerRoomTop);
  sizer->Add(previewRow, 0);

  const wxSize size = preview->GetSize();
  // "Right:" is the one label shown as it is, untranslated.
  const wxString labels[4] = {_("Left:"), "Right:", _("Top:"), _("Bottom:")};
  const int ranges[4] = {size.x, size.x, size.y, size.y};
  auto* spins = new wxFlexGridSizer(1, 8, 0, 6);
  for (int i = 0; i < 4; ++i) {
    spins->Add(new wxStaticText(wizard, wxID_ANY, labels[i]), 0, wxALIGN_CENTER_VERTICAL);
    auto* spin = new wxSpinCtrl(wizard, kMarginIds[i], wxEmptyString, wxDefaultPosition,
                                wxDefaultSize, wxSP_ARROW_KEYS, 0, ranges[i], 0);
    // 80 pixels wide, unless the toolkit's spin control needs more: a GTK
    // spin button narrower than its entry and two buttons is not drawn.
    spin->SetMinSize(wxSize(std::max(80, spin->GetBestSize().x), -1));
    // The skinned wizard's white text would vanish in the white field.
    spin->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    spin->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
    spins->Add(spin, 0, wxALIGN_CENTER_VERTICAL);
  }
  sizer->Add(spins, 0, wxTOP, 6);

  auto* pages = new wxFlexGridSizer(1, 3, 0, 8);
  pages->Add(makeButton(kIdPreviousPage, "<<"), 0, wxALIGN_CENTER_VERTICAL);
  pages->Add(new wxStaticText(wizard, kIdPageLabel, FormatPageLabel(m_page, m_info.count)), 0,
             wxALIGN_CENTER_VERTICAL);
  pages->Add(makeButton(kIdNextPage, ">>"), 0, wxALIGN_CENTER_VERTICAL);
  sizer->Add(pages, 0, wxTOP, 6);
}

CPagePreview* CTextAreaPage::GetPreview() const {
  return m_wizard ? dynamic_cast<CPagePreview*>(m_wizard->FindWindow(kIdPreview)) : nullptr;
}

TextRect CTextAreaPage::ReadSpins() const {
  int values[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    if (wxSpinCtrl* spin = Spin(m_wizard, kMarginIds[i])) values[i] = spin->GetValue();
  }
  return TextRect{values[0], values[1], values[2], values[3]};
}

void CTextAreaPage::TransferToWindow() {
  CPagePreview* preview = GetPreview();
  if (!preview) return;
  const TextRect rect = RectFromFractions(ReadRecentFractions(), preview->GetSize());
  const int values[4] = {rect.left, rect.right, rect.top, rect.bottom};
  for (int i = 0; i < 4; ++i) {
    if (wxSpinCtrl* spin = Spin(m_wizard, kMarginIds[i])) spin->SetValue(values[i]);
  }
  // Setting a spin sends no event: the preview is told here. Read back, so
  // that a stored value beyond the range shows as the spin clamped it.
  preview->SetTextRect(ReadSpins());
}

bool CTextAreaPage::TransferFromWindow(const wxString& databasePath) {
  CPagePreview* preview = GetPreview();
  if (!preview) return false;
  TextFractions fractions;
  if (!FractionsFromRect(ReadSpins(), preview->GetSize(), &fractions)) return false;
  return StoreTextFractions(fractions, databasePath);
}

wxString CTextAreaPage::Problem() const {
  const CPagePreview* preview = GetPreview();
  // Without a page size there is nothing to set (see top).
  if (!preview || preview->GetSize().x <= 0 || preview->GetSize().y <= 0) return wxString();
  return TextAreaProblem(ReadSpins());
}

void CTextAreaPage::OnMarginSpin() {
  CPagePreview* preview = GetPreview();
  if (!preview) return;
  preview->SetTextRect(ReadSpins());
  m_wizard->Refresh(true);
}

bool CTextAreaPage::TurnPage(CJob& job, int dpi, int delta) {
  CPagePreview* preview = GetPreview();
  if (!preview || !TurnPreviewPage(preview, job, m_info, dpi, &m_page, delta)) return false;
  if (wxWindow* label = m_wizard->FindWindow(kIdPageLabel)) {
    label->SetLabel(FormatPageLabel(m_page, m_info.count));
  }
  m_wizard->Refresh(true);
  return true;
}

bool CTextAreaPage::Paint(wxDC& dc, bool skinned, const wxColour& skinBackground) {
  CPagePreview* preview = GetPreview();
  if (!preview) return false;
  if (skinned) {
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetBackground(wxBrush(skinBackground));
  } else {
    dc.SetBackground(wxBrush(m_wizard->GetBackgroundColour()));
  }
  dc.Clear();
  if (preview->GetBitmap().IsOk()) {
    DrawPreviewRuler(dc, preview->GetPosition(), preview->GetClientSize(), skinned);
  }
  return true;
}
