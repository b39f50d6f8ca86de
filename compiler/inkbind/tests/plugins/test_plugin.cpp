// An outside plug-in library as a plug-in writer would make one, built
// against com/inkbind_plugin.h alone. The tests copy it into plug-in folders
// under several names; its behaviour follows the name it is asked for:
//   Test.NotImpl  Declare answers E_NOTIMPL
//   Test.Declares Declare adds a product and an input file
//   Test.Probe    Declare tries the host objects' edge cases and reports
//                 the answers as an info message, then answers E_NOTIMPL
//   Test.Fails    Execute fails with E_FAIL and error information
// Every Execute that succeeds appends the item's XML to
// <cache folder>/executed.txt. When INKBIND_TEST_PLUGIN_MARK names a file,
// loading the library appends a line to it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "com/inkbind_plugin.h"

namespace {

std::string Narrow(const char16_t* text, uint32_t length) {
  std::string out;
  for (uint32_t i = 0; i < length; ++i) out.push_back(static_cast<char>(text[i]));
  return out;
}

std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::string Hex(HRESULT hr) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%X", static_cast<uint32_t>(hr));
  return digits;
}

__attribute__((constructor)) void MarkLoaded() {
  const char* mark = std::getenv("INKBIND_TEST_PLUGIN_MARK");
  if (mark == nullptr) return;
  if (std::FILE* file = std::fopen(mark, "a")) {
    std::fputs("loaded\n", file);
    std::fclose(file);
  }
}

class TestPlugin final : public IXmlMakePlugin {
 public:
  TestPlugin(const InkbindHost* host, std::u16string prog_id)
      : host_(host), progId_(std::move(prog_id)) {}

  HRESULT QueryInterface(const Guid& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_IXmlMakePlugin)
      return E_NOINTERFACE;
    *object = static_cast<IXmlMakePlugin*>(this);
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    if (--references_ > 0) return references_;
    if (sink_ != nullptr) sink_->Release();
    delete this;
    return 0;
  }
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, uint32_t, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const Guid&, char16_t**, uint32_t, uint32_t, int32_t*) override {
    return E_NOTIMPL;
  }
  HRESULT Invoke(int32_t, const Guid&, uint32_t, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                 uint32_t*) override {
    return E_NOTIMPL;
  }

  HRESULT Declare(IPluginItem* item, IDependencyList* list) override {
    if (progId_ == u"Test.Declares") {
      BSTR product = SysAllocString(u"two.out");
      BSTR id = SysAllocString(u"two");
      BSTR type = SysAllocString(u"text/plain");
      BSTR input = SysAllocString(u"in.txt");
      HRESULT hr = list->AddProduct(product, id, type);
      if (Succeeded(hr)) hr = list->AddDependencyFile(input);
      for (BSTR text : {product, id, type, input}) SysFreeString(text);
      return hr;
    }
    if (progId_ == u"Test.Probe") Probe(item);
    return E_NOTIMPL;
  }

  HRESULT SetSink(IPluginSink* sink) override {
    if (sink != nullptr) sink->AddRef();
    if (sink_ != nullptr) sink_->Release();
    sink_ = sink;
    return S_OK;
  }

  HRESULT Execute(IPluginItem* item) override {
    if (progId_ == u"Test.Fails") {
      host_->SetErrorInfo(u"Test.Fails", u"the input is bad");
      return E_FAIL;
    }
    BSTR folder = nullptr, xml = nullptr;
    HRESULT hr = item->GetCacheFolder(&folder);
    if (Succeeded(hr)) hr = item->GetItemXml(&xml);
    if (Succeeded(hr)) {
      const std::string path = Narrow(folder, SysStringLen(folder)) + "/executed.txt";
      if (std::FILE* file = std::fopen(path.c_str(), "a")) {
        std::fputs((Narrow(xml, SysStringLen(xml)) + "\n").c_str(), file);
        std::fclose(file);
      }
    }
    SysFreeString(folder);
    SysFreeString(xml);
    return hr;
  }

 private:
  ~TestPlugin() = default;

  // The answers of the host objects to calls at their edges, in one line.
  void Probe(IPluginItem* item) {
    std::string line;
    const auto note = [&line](const char* what, HRESULT hr) {
      line += std::string(line.empty() ? "" : " ") + what + "=" + Hex(hr);
    };
    BSTR text = SysAllocString(u"level three");
    note("message3", sink_->Message(3, text));
    note("progress-1", sink_->ReportProgress(-1));
    note("range-1", sink_->SetProgressRange(5, -1));
    note("progress7", sink_->ReportProgress(7));
    VARIANT_BOOL valid = VARIANT_FALSE;
    note("valid", item->GetValid(&valid));
    line += valid == VARIANT_TRUE ? "(true)" : "(false)";
    note("validnull", item->GetValid(nullptr));
    note("emptytext", item->GetEmptyText(&text));  // frees the text
    line += text == nullptr ? "(null)" : "(set)";
    BSTR first = nullptr, second = SysAllocString(u"freed by the host");
    note("xml", item->GetItemXml(&first));
    note("xml", item->GetItemXml(&second));
    line += SysStringLen(first) > 0 &&
                    Narrow(first, SysStringLen(first)) == Narrow(second, SysStringLen(second))
                ? "(same)"
                : "(differ)";
    SysFreeString(first);
    SysFreeString(second);
    int32_t out = 0;
    note("a", item->ReservedA(1));
    note("b", item->ReservedB(1));
    note("c", item->ReservedC(1, 2, &out));
    note("cnull", item->ReservedC(1, 2, nullptr));
    note("d", item->ReservedD(1, &out));
    note("dnull", item->ReservedD(1, nullptr));
    BSTR message = SysAllocString(Widen(line).c_str());
    sink_->Message(0, message);
    SysFreeString(message);
  }

  const InkbindHost* host_;
  std::u16string progId_;
  IPluginSink* sink_ = nullptr;
  uint32_t references_ = 1;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT InkbindCreatePlugin(
    const InkbindHost* host, const char16_t* prog_id, IUnknown** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (host == nullptr || host->size < sizeof(InkbindHost)) return E_UNEXPECTED;
  *object = new TestPlugin(host, prog_id);
  return S_OK;
}
