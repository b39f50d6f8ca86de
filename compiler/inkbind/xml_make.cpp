// XmlMake: the table of loaded plug-ins, their messages, and the standard
// declaration of an item's files.

#include "xml_make.h"

#include <new>

#include "apply_xsl_plugin.h"
#include "audio_convert_plugin.h"
#include "cmd_plugin.h"
#include "com/com_plugin_bridge.h"
#include "path_services.h"
#include "text_codecs.h"
#include "xml_make_text.h"
#include "xml_make_toc_plugin.h"
#include "xml_node_walker.h"

// Loads plug-ins on demand and keeps one object per id, labels and forwards the messages they send
// back, and turns declaration elements into file records. GetPlugin looks an id up in the table,
// has CreatePlugin make a missing one, connects it to this object as its sink, starts it and only
// then adds it. The lookups read that same table, and so does Message, which also raises the flag
// by which a plug-in's error fails the stage being run. ReadItemDependencies stands apart: it is
// static and works only on what it is handed.
XmlMake::XmlMake() {
  for (int32_t& request : requests_) request = -2;
}

XmlMake::~XmlMake() {
  for (uint32_t i = 0; i < plugins_.Count(); ++i) delete plugins_[i].plugin;
}

// An id is either a fixed name or a prefix with the rest of the text as argument. Null stands for
// an unknown id and for a failed allocation alike; GetPlugin answers both with error 252. An
// apply-xsl object is also noted in createdApplyXsl_, so that GetPlugin can recognise it after the
// start.
XmlMakePlugin* XmlMake::CreatePlugin(const String& id) {
  if (id.StartsWithWide(u"cmd:")) return new (std::nothrow) CmdPlugin;
  if (id.EqualsWide(u"apply-xsl")) {
    createdApplyXsl_ = new (std::nothrow) ApplyXslPlugin;
    return createdApplyXsl_;
  }
  if (id.EqualsWide(u"toc")) return new (std::nothrow) XmlMakeTocPlugin;
  if (id.StartsWithWide(u"com:")) return ComPluginBridge::Create(id);
  if (id.EqualsWide(u"audio-convert")) return new (std::nothrow) AudioConvertPlugin;
  return nullptr;
}

bool XmlMake::GetPlugin(uint32_t node) {
  String id;
  GetRequestText(id, node, kXmlMakePluginRequest);
  if (id.empty() || id.EqualsWide(u"xmlmake")) return true;
  for (uint32_t i = 0; i < plugins_.Count(); ++i)
    if (plugins_[i].id.Equals(id)) return true;

  // The entry is added once the plug-in runs: a failed creation or start
  // leaves the table as it was.
  XmlMakePlugin* plugin = CreatePlugin(id);
  if (plugin == nullptr) {
    Reporter::ReportError(252, this);
    return false;
  }
  // The sink must be in place before Init, so that a plug-in can say why it refuses to start. It
  // is not in the table yet, so Message finds no id for it, and a text sent without an item begins
  // "plugin(none), item(none): ".
  plugin->SetSink(this);
  if (!plugin->Init()) {
    Reporter::ReportError(262, this, Reporter::RegisterText(id, kSlotKindText));
    // A pointer left here would outlive its object, and a later plug-in allocated at the same
    // address would then be taken for the apply-xsl one.
    createdApplyXsl_ = nullptr;
    delete plugin;
    return false;
  }
  LoadedPlugin* entry = plugins_.AppendNew();
  if (entry == nullptr) {
    Reporter::ReportError(252, this);
    createdApplyXsl_ = nullptr;
    delete plugin;
    return false;
  }
  entry->plugin = plugin;
  entry->id = id;
  // Known by the object the factory made, not by the id: a derived factory
  // may make something else under it.
  if (plugin == createdApplyXsl_) applyXslPlugin_ = createdApplyXsl_;
  createdApplyXsl_ = nullptr;
  return true;
}

XmlMakePlugin* XmlMake::FindLoadedPlugin(uint32_t node, XmlParser& document) {
  String id;
  if (!GetRequestText(id, node, kXmlMakePluginRequest, &document) || id.empty()) return nullptr;
  for (uint32_t i = 0; i < plugins_.Count(); ++i)
    if (plugins_[i].id.Equals(id)) return plugins_[i].plugin;
  return nullptr;
}

const String* XmlMake::PluginId(const XmlMakePlugin* plugin) const {
  for (uint32_t i = 0; i < plugins_.Count(); ++i)
    if (plugins_[i].plugin == plugin) return &plugins_[i].id;
  return nullptr;
}

XmlMakeItem XmlMake::HandOut(XmlParser& work, uint32_t instance) {
  XmlMakeItem item;
  item.parser = &work;
  item.node = instance;
  item.packagePath = packagePath_;
  GetCacheFolder(item.cacheFolder);  // the folder exists once an item is handed out
  item.host = this;
  return item;
}

bool XmlMake::StylesheetsGrantScripting() const {
  // applyXslPlugin_ is set only once the plug-in has started and is in the table, so a failed
  // start answers false here.
  return applyXslPlugin_ != nullptr && applyXslPlugin_->stylesheetUsed() &&
         applyXslPlugin_->allStylesheetsMarked();
}

void XmlMake::Message(XmlMakePlugin* plugin, const XmlMakeItem* item, int32_t level,
                      const String& text) {
  // A level outside 0 to 2 has no message number, and its text is dropped.
  if (level < 0 || level > 2) return;
  String wide(text);
  wide.ConvertToUtf16();
  int32_t text_slot = Reporter::RegisterText(wide, kSlotKindText);

  String plugin_label, item_label;
  if (const String* id = PluginId(plugin)) plugin_label = *id;
  if (item != nullptr && item->parser != nullptr) {
    String value;
    // The item's own "plugin-id" goes before the id found through the object. A message about an
    // item "nav" of the plug-in "toc" begins "plugin(toc), item(nav): ".
    if (item->parser->GetAttribute(item->node, String(u"plugin-id"), value, true))
      plugin_label = value;
    if (item->parser->GetAttribute(item->node, String(u"id"), value, true)) item_label = value;
  } else {
    item_label = String(u"none");
  }
  if (plugin_label.empty()) plugin_label = String(u"none");

  String prefix(u"plugin(");
  prefix.Append(plugin_label);
  prefix.AppendWide(u"), item(");
  prefix.Append(item_label);
  prefix.AppendWide(u"): ");
  prefix.SelectAll();
  int32_t prefix_slot = Reporter::RegisterText(prefix, kSlotKindText);

  if (level == 0) {
    Reporter::ReportInfo(80, this, prefix_slot, text_slot);
  } else if (level == 1) {
    Reporter::ReportWarning(130, this, prefix_slot, text_slot);
  } else {
    Reporter::ReportError(269, this, prefix_slot, text_slot);
    // CollectDependencies and BuildItems clear this flag when they start and test it later, so an
    // error message fails them even when the plug-in's own call returned true.
    pluginError_ = true;
  }
}

bool XmlMake::ReadItemDependencies(XmlParser& document, uint32_t node,
                                   Storage<XmlMakeDependency>& dependencies, const String* basePath,
                                   Reportable* report) {
  String element_id;
  document.GetAttribute(node, String(u"id"), element_id, true);
  const int32_t base_code_page = basePath != nullptr ? basePath->code_page() : -1;
  auto in_base_encoding = [&](String& text) {
    if (basePath != nullptr && !text.empty() && text.code_page() != base_code_page) {
      if (basePath->IsUtf16())
        text.ConvertToUtf16();
      else
        text.ConvertToCodePage(base_code_page);
    }
  };

  XmlNodeWalker walker;
  for (uint32_t n = walker.Start(document, node, kXmlElement, true); n != kXmlNoNode;
       n = walker.Next(kXmlElement, true)) {
    const String& name = document.NodeAt(n).text;
    XmlMakeDependency record;
    if (name.EqualsWide(u"input") || name.EqualsWide(u"dependency"))
      record.kind = kXmlMakeDependency;
    else if (name.EqualsWide(u"product") || name.EqualsWide(u"output"))
      record.kind = kXmlMakeProduct;
    else
      continue;

    String href;
    document.GetAttribute(n, String(u"href"), href, true);
    // An absent or empty href stays empty: a dependency named by idref alone
    // must not be given the package document as its file.
    if (basePath != nullptr && !href.empty()) {
      // The href is decoded first and resolved second: the base is a plain path, and the two can
      // only be joined in the same form and encoding.
      ConvertUrlEncoding(href, record.file, false);
      in_base_encoding(record.file);
      String(*basePath).ResolveRelativePath(&record.file);
    } else {
      record.file = href;
    }
    document.GetAttribute(n, String(record.kind == kXmlMakeDependency ? u"idref" : u"id"),
                          record.id, true);
    in_base_encoding(record.id);
    document.GetAttribute(n, String(u"media-type"), record.mediaType, true);
    in_base_encoding(record.mediaType);

    // The two sides are equal when both texts are there or both are missing, and either is an
    // error: a dependency names exactly one of a file and an id. An href alone or an idref alone
    // passes.
    if (record.kind == kXmlMakeDependency && record.file.empty() == record.id.empty()) {
      Reporter::ReportError(258, report, Reporter::RegisterText(element_id, kSlotKindText));
      return false;
    }
    // A product may go without an id but not without a file. The message names the product's own
    // id if it has one, otherwise the id of the element being read.
    if (record.kind == kXmlMakeProduct && record.file.empty()) {
      const String& named = record.id.empty() ? element_id : record.id;
      Reporter::ReportError(257, report, Reporter::RegisterText(named, kSlotKindText));
      return false;
    }
    // Records appended before a failure stay in the storage, so a caller that gets false must not
    // use its contents.
    if (dependencies.Append(record) < 0) return false;
  }
  return true;
}
