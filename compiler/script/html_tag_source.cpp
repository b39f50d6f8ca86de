/*
 * Finds attributes of the current tag by number with a linear scan over the virtual AttributeCount
 * and AttributeEntry.
 */
#include "html_tag_source.h"

#include "html_attribute_value.h"

HtmlTagSource::~HtmlTagSource() = default;

const HtmlAttribute* HtmlTagSource::FindAttribute(uint32_t number) const {
  uint32_t count = AttributeCount();
  for (uint32_t i = 0; i < count; ++i) {
    const HtmlAttribute& attribute = AttributeEntry(i);
    if (attribute.number == number) return &attribute;
  }
  return nullptr;
}

bool HtmlTagSource::AttributeText(uint32_t number, TextSlice& out) const {
  const HtmlAttribute* attribute = FindAttribute(number);
  if (attribute == nullptr) {
    // A value-less attribute also gives empty text, so only the result tells it from a missing
    // one.
    out.Release();
    return false;
  }
  out = attribute->value;
  return true;
}

bool HtmlTagSource::AttributeValue(uint32_t number, int32_t* value) const {
  const HtmlAttribute* attribute = FindAttribute(number);
  // Without the attribute the conversion is not reached, and *value keeps what the caller had.
  return attribute != nullptr && ConvertHtmlAttributeValue(number, attribute->value.Data(),
                                                           attribute->value.Length(), value);
}
