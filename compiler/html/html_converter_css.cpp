// HtmlConverter: the document's CSS. The head phase hands each linked sheet
// and each style element here; every element passes through the four
// writers, which put the texts rendered from its style around its tags.
//
// Style sheets are not applied in this build: sheets are not read and no
// element gets rendered texts, so documents keep their plain mark-up.
#include "html_converter.h"

void HtmlConverter::LoadStyleSheetLink(const String& /*href*/, int32_t /*default_code_page*/,
                                       int32_t /*target_code_page*/) {}

void HtmlConverter::ParseStyleText(const String& /*css*/) {}

void HtmlConverter::WriteStyleBeforeStart(File* /*output*/, uint32_t /*node*/) {}

void HtmlConverter::WriteStyleAfterStart(XmlWriteContext& /*context*/, uint32_t /*node*/) {}

void HtmlConverter::WriteStyleBeforeEnd(File* /*output*/, uint32_t /*node*/) {}

void HtmlConverter::WriteStyleAfterEnd(XmlWriteContext& /*context*/, uint32_t /*node*/) {}
