// The host objects that outside plug-ins call, slot by slot, and the error
// information their failures are reported with.

#include "com/plugin_host_objects.h"

#include <gtest/gtest.h>

#include "com/class_registry.h"
#include "com/com_module.h"
#include "com/error_info.h"
#include "item_build_test_util.h"

namespace {

// A sink that remembers what it was told, as "level|text".
class RecordingSink : public XmlMakeSink {
 public:
  // Only this call records plug-in and item; the progress and range calls record their numbers
  // alone.
  void Message(XmlMakePlugin* plugin, const XmlMakeItem* item, int32_t level,
               const String& text) override {
    said.push_back(std::to_string(level) + "|" + Narrow(text));
    lastPlugin = plugin;
    lastItem = item;
  }
  // Refuses from 100 upwards, which lets a test see how the host object passes a refusal on.
  bool ReportProgress(XmlMakePlugin*, const XmlMakeItem*, int32_t position) override {
    said.push_back("progress|" + std::to_string(position));
    return position < 100;
  }
  void SetProgressRange(XmlMakePlugin*, const XmlMakeItem*, int32_t total,
                        int32_t weight) override {
    said.push_back("range|" + std::to_string(total) + "/" + std::to_string(weight));
  }
  // One list for the three kinds of call, so their order relative to each other can be checked as
  // well.
  std::vector<std::string> said;
  XmlMakePlugin* lastPlugin = nullptr;
  const XmlMakeItem* lastItem = nullptr;
};

// Does no work. The sink test needs only its address, to see that it is handed through.
class SomePlugin : public XmlMakePlugin {
 public:
  bool Declare(const XmlMakeItem&, Storage<XmlMakeDependency>&) override { return false; }
  bool Execute(const XmlMakeItem&) override { return false; }
  void SetSink(XmlMakeSink*) override {}
};

// Keeps a null BSTR apart from one that is present but empty.
std::string Text(BSTR text) { return text == nullptr ? "<null>" : Narrow(String(text)); }

// Objects are made through the registry, as the bridge makes them.
class HostObjects : public ::testing::Test {
 protected:
  // The module registers the host classes, so it has to be started before CoCreateInstance can
  // find them.
  void SetUp() override { ASSERT_TRUE(module_.Start()); }

  // Asks for the setup interface directly, the side through which the bridge fills the object. The
  // caller owns the reference returned and must release it. Callers check for null, because the
  // expectation here does not stop the test.
  template <typename Setup>
  Setup* Create(const Guid& clsid, const Guid& setup_iid) {
    Setup* object = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, setup_iid,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    return object;
  }

  ComModule module_;
};

TEST_F(HostObjects, ItemSlots) {
  IPluginItemSetup* setup = Create<IPluginItemSetup>(CLSID_PluginItem, IID_IPluginItemSetup);
  ASSERT_NE(setup, nullptr);
  IPluginItem* item = nullptr;
  // The same object seen through its public interface. This adds a second reference, which is
  // counted off at the end of the test.
  ASSERT_EQ(setup->QueryInterface(IID_IPluginItem, reinterpret_cast<void**>(&item)), S_OK);

  // Before the bridge sets an item up.
  BSTR text = SysAllocString(u"given");
  EXPECT_EQ(item->GetItemXml(&text), E_UNEXPECTED);
  EXPECT_EQ(text, nullptr);  // freed all the same
  EXPECT_EQ(item->GetPackagePath(&text), E_UNEXPECTED);
  EXPECT_EQ(item->GetCacheFolder(&text), E_UNEXPECTED);

  XmlParser work;
  // Covers what writing the element back could damage: an escaped ampersand, a character of two
  // UTF-8 bytes, and a child element after text.
  StringScanner scanner(
      Utf8("<item id=\"i\" a=\"x &amp; y\">caf\xC3\xA9<input href=\"in\"/></item>"));
  scanner.SelectAll();
  work.Parse(scanner);
  XmlMakeItem handed;
  handed.parser = &work;
  // Node 0 is the document itself; its first child is the item element.
  handed.node = work.NodeAt(0).Child(0);
  handed.packagePath = Utf8("/books/book.opf");
  handed.cacheFolder = Utf8("/books/book_opfcache");
  // The item is handed over by address and refers to the parser, so both stay in scope until the
  // object has been released.
  EXPECT_EQ(setup->SetItem(&handed), S_OK);

  // Starts as false, so the value must really have been written to pass.
  VARIANT_BOOL valid = VARIANT_FALSE;
  EXPECT_EQ(item->GetValid(&valid), S_OK);
  EXPECT_EQ(valid, VARIANT_TRUE);
  text = SysAllocString(u"old");
  // The empty text is returned as a null BSTR, and the old value is replaced by it.
  EXPECT_EQ(item->GetEmptyText(&text), S_OK);
  EXPECT_EQ(text, nullptr);
  // The second round hands in the text of the first, which the call replaces. The same XML must
  // come out again, so reading it does not use it up.
  for (int twice = 0; twice < 2; ++twice) {
    EXPECT_EQ(item->GetItemXml(&text), S_OK);
    EXPECT_EQ(Text(text), "<item id=\"i\" a=\"x &amp; y\">caf\xC3\xA9<input href=\"in\"/></item>");
  }
  SysFreeString(text);
  text = nullptr;
  EXPECT_EQ(item->GetPackagePath(&text), S_OK);
  EXPECT_EQ(Text(text), "/books/book.opf");
  SysFreeString(text);
  EXPECT_EQ(item->GetCacheFolder(&text), S_OK);
  EXPECT_EQ(Text(text), "/books/book_opfcache");
  SysFreeString(text);

  int32_t out = 0;
  // The calls run while the array is being filled; the loop afterwards only compares. A null
  // output pointer takes precedence over a slot's usual answer: ReservedC gives E_UNEXPECTED with
  // a place for its result and E_POINTER without one.
  struct {
    const char* slot;
    HRESULT hr;
    HRESULT expected;
  } answers[] = {
      {"ReservedA", item->ReservedA(1), E_NOTIMPL},
      {"ReservedB", item->ReservedB(1), E_UNEXPECTED},
      {"ReservedC", item->ReservedC(1, 2, &out), E_UNEXPECTED},
      {"ReservedC null", item->ReservedC(1, 2, nullptr), E_POINTER},
      {"ReservedD", item->ReservedD(1, &out), E_NOTIMPL},
      {"ReservedD null", item->ReservedD(1, nullptr), E_POINTER},
      {"GetValid null", item->GetValid(nullptr), E_POINTER},
      {"GetEmptyText null", item->GetEmptyText(nullptr), E_POINTER},
      {"GetItemXml null", item->GetItemXml(nullptr), E_POINTER},
      {"GetPackagePath null", item->GetPackagePath(nullptr), E_POINTER},
      {"GetCacheFolder null", item->GetCacheFolder(nullptr), E_POINTER},
  };
  for (const auto& a : answers) EXPECT_EQ(a.hr, a.expected) << a.slot;

  // IDispatch is the public interface; IUnknown the setup one.
  void* pointer = nullptr;
  ASSERT_EQ(item->QueryInterface(IID_IDispatch, &pointer), S_OK);
  EXPECT_EQ(pointer, static_cast<IDispatch*>(item));
  static_cast<IUnknown*>(pointer)->Release();
  // The object has two interfaces that each derive from IUnknown. COM identity requires one fixed
  // IUnknown address per object, and here that is the setup side, even when asked through the
  // public one.
  ASSERT_EQ(item->QueryInterface(IID_IUnknown, &pointer), S_OK);
  EXPECT_EQ(pointer, static_cast<IUnknown*>(setup));
  static_cast<IUnknown*>(pointer)->Release();
  EXPECT_EQ(item->QueryInterface(IID_IXmlMakePlugin, &pointer), E_NOINTERFACE);
  // The pointer still held the previous address, so a failed query has to clear it.
  EXPECT_EQ(pointer, nullptr);
  uint32_t count = 7;
  EXPECT_EQ(item->GetTypeInfoCount(&count), S_OK);
  // Zero means that no type information is offered, and no name can be looked up either.
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(item->GetIDsOfNames(IID_IUnknown, nullptr, 0, 0, nullptr), DISP_E_UNKNOWNNAME);
  // Release returns the references left. 1 and then 0 show that the queries above were balanced
  // and nothing else holds the object.
  EXPECT_EQ(item->Release(), 1u);
  EXPECT_EQ(setup->Release(), 0u);
}

TEST_F(HostObjects, SinkSlots) {
  IPluginSinkSetup* setup = Create<IPluginSinkSetup>(CLSID_PluginMessageSink, IID_IPluginSinkSetup);
  ASSERT_NE(setup, nullptr);
  IPluginSink* sink = nullptr;
  ASSERT_EQ(setup->QueryInterface(IID_IPluginSink, reinterpret_cast<void**>(&sink)), S_OK);
  BSTR hello = SysAllocString(u"hello");

  // Without a sink, a plug-in and an item there is nowhere to report to. These early calls must
  // leave no trace in the recording, which is compared as a whole below.
  EXPECT_EQ(sink->Message(0, hello), E_UNEXPECTED);
  RecordingSink recording;
  SomePlugin plugin;
  XmlMakeItem item;
  setup->SetSink(&recording);
  EXPECT_EQ(sink->ReportProgress(1), E_UNEXPECTED);  // no plug-in yet
  setup->SetPlugin(&plugin);
  setup->SetItem(&item);

  // The initialisers run from top to bottom, which fixes the order of the recorded list.
  struct {
    const char* call;
    HRESULT hr;
    HRESULT expected;
  } answers[] = {
      {"info", sink->Message(0, hello), S_OK},
      {"warning", sink->Message(1, hello), S_OK},
      {"error", sink->Message(2, hello), S_OK},
      {"level 3", sink->Message(3, hello), E_INVALIDARG},
      {"empty text", sink->Message(0, nullptr), S_OK},
      {"progress", sink->ReportProgress(5), S_OK},
      {"progress refused", sink->ReportProgress(100), E_ABORT},
      {"negative progress", sink->ReportProgress(-1), E_INVALIDARG},
      {"range", sink->SetProgressRange(10, 2), S_OK},
      {"negative total", sink->SetProgressRange(-1, 2), E_INVALIDARG},
      {"negative weight", sink->SetProgressRange(1, -2), E_INVALIDARG},
  };
  for (const auto& a : answers) EXPECT_EQ(a.hr, a.expected) << a.call;
  // Seven entries from eleven calls: level 3 and the three rows with a negative number are turned
  // away before they reach the sink. The refused progress of 100 is recorded, since the refusal
  // comes from the sink itself. A null text arrives as an empty one.
  EXPECT_EQ(recording.said, (std::vector<std::string>{"0|hello", "1|hello", "2|hello", "0|",
                                                      "progress|5", "progress|100", "range|10/2"}));
  EXPECT_EQ(recording.lastPlugin, &plugin);
  EXPECT_EQ(recording.lastItem, &item);
  SysFreeString(hello);
  sink->Release();
  setup->Release();
}

TEST_F(HostObjects, DependencyListSlots) {
  IDependencyListSetup* setup =
      Create<IDependencyListSetup>(CLSID_PluginDependencyList, IID_IDependencyListSetup);
  ASSERT_NE(setup, nullptr);
  IDependencyList* list = nullptr;
  ASSERT_EQ(setup->QueryInterface(IID_IDependencyList, reinterpret_cast<void**>(&list)), S_OK);
  BSTR file = SysAllocString(u"a.xml"), id = SysAllocString(u"gen"),
       type = SysAllocString(u"text/xml");
  EXPECT_EQ(list->AddDependencyFile(file), S_OK);
  EXPECT_EQ(list->AddDependencyId(id), S_OK);
  EXPECT_EQ(list->AddProduct(file, id, type), S_OK);
  EXPECT_EQ(list->AddProduct(file, nullptr, nullptr), S_OK);
  // The records are read from the implementing class behind the setup interface. This is a
  // reference to the live list, not a copy, so it also shows the effect of Clear below.
  const Storage<XmlMakeDependency>& records = static_cast<PluginDependencyList*>(setup)->records();
  std::vector<std::string> seen;
  for (uint32_t r = 0; r < records.Count(); ++r) {
    seen.push_back(std::to_string(records[r].kind) + "|" + Narrow(records[r].file) + "|" +
                   Narrow(records[r].id) + "|" + Narrow(records[r].mediaType));
    // The list does not know which item it is filled for, so both numbers stay at -1.
    EXPECT_EQ(records[r].item, -1);
    EXPECT_EQ(records[r].instance, -1);
  }
  // A file dependency and an id dependency share kind 2 and differ only in the field that is
  // filled; a product has kind 0. A null id or media type becomes an empty text.
  EXPECT_EQ(seen, (std::vector<std::string>{"2|a.xml||", "2||gen|", "0|a.xml|gen|text/xml",
                                            "0|a.xml||"}));
  EXPECT_EQ(setup->Clear(), S_OK);
  EXPECT_EQ(records.Count(), 0u);
  for (BSTR text : {file, id, type}) SysFreeString(text);
  list->Release();
  setup->Release();
}

TEST(HostClasses, NotCreatableByProgIdNorWithAnOuterObject) {
  ComModule module;
  ASSERT_TRUE(module.Start());
  // The three classes are the item, the message sink and the dependency list. A class added to the
  // module changes this number.
  EXPECT_EQ(module.RegisteredCount(), 3u);
  Guid found{};
  // The names are not registered as program ids, so the classes can be reached by class id only.
  for (const char16_t* name : {u"PluginItem", u"PluginMessageSink", u"PluginDependencyList"})
    EXPECT_EQ(CLSIDFromProgID(name, &found), CO_E_CLASSSTRING);
  void* object = nullptr;
  // Only a non-null outer pointer matters here: aggregation is refused because one is given,
  // whatever it points to.
  IUnknown* outer = reinterpret_cast<IUnknown*>(&found);
  EXPECT_EQ(CoCreateInstance(CLSID_PluginItem, outer, CLSCTX_ALL, IID_IUnknown, &object),
            CLASS_E_NOAGGREGATION);
  // The class is found this time, but it lacks the interface asked for, so the error differs from
  // that of an unregistered class.
  EXPECT_EQ(CoCreateInstance(CLSID_PluginItem, nullptr, CLSCTX_ALL, IID_IXmlMakePlugin, &object),
            E_NOINTERFACE);
  // Stopping withdraws the registrations, so the class id that was known above is now unknown.
  module.Stop();
  EXPECT_EQ(CoCreateInstance(CLSID_PluginItem, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
            REGDB_E_CLASSNOTREG);
}

TEST(FormatComError, TextOfTheThreadsErrorInformation) {
  String text(u"untouched");
  // Error information belongs to the thread and could be left over from an earlier test, so it is
  // cleared first.
  ClearErrorInfo();
  EXPECT_FALSE(FormatComError(text, E_FAIL));
  EXPECT_EQ(Narrow(text), "untouched");
  // The code is printed in hexadecimal without padding, 0x1F as "1F". Empty source and description
  // still count as information and give a full line. The percent sign in "100%" must come out
  // unchanged, not be read as a format.
  struct {
    HRESULT hr;
    const char16_t* source;
    const char16_t* description;
    std::string text;
  } cases[] = {
      {E_FAIL, u"My.Plugin", u"no input",
       "Error code: 80004005, Description: no input, Source: My.Plugin"},
      {E_INVALIDARG, u"", u"", "Error code: 80070057, Description: , Source: "},
      {0x1F, u"100%", u"all", "Error code: 1F, Description: all, Source: 100%"},
  };
  for (const auto& c : cases) {
    SetErrorInfo(c.source, c.description);
    ASSERT_TRUE(FormatComError(text, c.hr));
    EXPECT_EQ(Narrow(text), c.text);
    // Formatting takes the information away, so one failure cannot be reported twice.
    EXPECT_FALSE(FormatComError(text, c.hr));  // taken
  }
  SetErrorInfo(u"s", u"d");
  // Two null texts clear the information, unlike the two empty texts in the table above.
  SetErrorInfo(nullptr, nullptr);
  EXPECT_FALSE(FormatComError(text, E_FAIL));
}

}  // namespace
