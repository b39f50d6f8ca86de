// Stylesheets and documents are untrusted: what an apply-xsl build may not
// do (fetch from the network, write files, read outside an unpacked
// container, expand entities without bound), through XmlMake on packages.

#include "xsl_sandbox.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "xsl_test_util.h"

namespace {

// A listening TCP socket on the loopback interface: a test can tell whether
// anything tried to connect.
class Listener {
 public:
  // The zeroed address leaves the port at 0, which makes the system choose a free one, and
  // getsockname reads the choice back. Parallel test runs thus don't collide on a fixed port.
  // ADD_FAILURE is used because the ASSERT macros return from the function, which a constructor
  // does not allow.
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(fd_, 4) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      ADD_FAILURE() << "no loopback socket";
    port_ = ntohs(address.sin_port);
  }
  ~Listener() {
    if (fd_ >= 0) close(fd_);
  }
  int port() const { return port_; }
  // A listening socket becomes readable once a connection waits in its queue, so no accept is
  // needed. The timeout of 0 makes this a look at the present state, without waiting.
  bool Contacted() {
    pollfd waiting{fd_, POLLIN, 0};
    return poll(&waiting, 1, 0) > 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class XslSecurity : public BookFolder {
 protected:
  void SetUp() override {
    // The folder has to exist before the writes into it. The secret lies beside "work" and not in
    // it, so one step up from the package reaches it.
    ASSERT_EQ(mkdir(Path("work").c_str(), 0755), 0);
    Write("secret.xml", "<secret>PASSWORD</secret>");
    Write("work/chapter.xml", "<chapter><p>One</p></chapter>");
  }
  // An item of a package in "work" with the stylesheet given, built with the
  // reads confined to "work" (as an unpacked container) or not.
  std::string Build(const std::string& stylesheet, bool confined,
                    const std::string& input = "chapter.xml") {
    // The stylesheet is written anew for each build. An empty root makes Run() skip
    // SetProductRoot, which is how the unconfined builds come about.
    Write("work/s.xsl", stylesheet);
    return Run("<item id=\"x\" plugin-id=\"apply-xsl\" href=\"" + input +
                   "\" stylesheet=\"s.xsl\"><output href=\"out.html\"/></item>\n",
               false, confined ? Path("work") : "", "", "work/book.opf");
  }
  // Gives "<missing>" when no product was written, which the tests below use as proof that a
  // failed build leaves no output behind.
  std::string Product() { return ReadUtf16File(Path("work/out.html")); }
};

TEST_F(XslSecurity, NothingFromTheNetwork) {
  // One listener serves all requests and never accepts, so a connection made by an earlier request
  // would still show in the later checks.
  Listener listener;
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/x.xml";
  // The three requests are made at different moments: document() while a template runs, include
  // and import while the stylesheet is loaded. The ftp address uses the same port, since only the
  // attempt to connect matters and not the protocol spoken. All are built unconfined, so the
  // refusal cannot depend on a work folder being set.
  const std::string requests[] = {
      Stylesheet("<xsl:template match=\"/\"><r><xsl:copy-of select=\"document('" + url +
                 "')\"/></r></xsl:template>"),
      Stylesheet("<xsl:include href=\"" + url + "\"/>"),
      Stylesheet("<xsl:import href=\"ftp://127.0.0.1:" + std::to_string(listener.port()) +
                 "/x.xsl\"/><xsl:template match=\"/\"><r/></xsl:template>"),
  };
  for (const std::string& stylesheet : requests) {
    SCOPED_TRACE(stylesheet);
    const std::string output = Build(stylesheet, false);
    EXPECT_NE(output.find("Error(xmlmake): could not build item x"), std::string::npos) << output;
    EXPECT_EQ(Product(), "<missing>");
    EXPECT_FALSE(listener.Contacted());
  }
  // An input document's external entity is fetched by the same loader.
  Write("work/net.xml", "<!DOCTYPE c [<!ENTITY e SYSTEM \"" + url + "\">]><c>&e;</c>");
  const std::string output =
      Build(Stylesheet("<xsl:template match=\"/\"><r/></xsl:template>"), false, "net.xml");
  // Shows that the build got as far as the input document; without this, the silence of the
  // listener would prove nothing. Whether the build then succeeds is left open.
  EXPECT_NE(output.find("Loading file: DIR/work/net.xml"), std::string::npos) << output;
  EXPECT_FALSE(listener.Contacted());
}

TEST_F(XslSecurity, NothingWritten) {
  // The xsl:document element belongs to XSLT 1.1, hence the version argument. The second target
  // lies in a folder that does not exist, to show that a refused write does not create the folder
  // either.
  const std::string writers[] = {
      Stylesheet("<xsl:template match=\"/\"><r><xsl:document href=\"" + Path("written.txt") +
                     "\" method=\"text\">x</xsl:document></r></xsl:template>",
                 "1.1"),
      Stylesheet("<xsl:template match=\"/\"><r><xsl:document href=\"" + Path("new/written.txt") +
                     "\" method=\"text\">x</xsl:document></r></xsl:template>",
                 "1.1"),
  };
  for (const std::string& stylesheet : writers) {
    SCOPED_TRACE(stylesheet);
    const std::string output = Build(stylesheet, false);
    EXPECT_NE(output.find("Error(xmlmake): could not build item x"), std::string::npos) << output;
    EXPECT_FALSE(Exists(Path("written.txt")));
    EXPECT_FALSE(Exists(Path("new")));
    EXPECT_EQ(Product(), "<missing>");
  }
}

TEST_F(XslSecurity, ConfinedReadsStayInTheWorkFolder) {
  // Each case takes another way out of "work": a relative step, an absolute file URL,
  // percent-escaped dots, an include, an external entity, and the item's own href.
  struct {
    const char* name;
    std::string stylesheet;
    std::string input;
  } cases[] = {
      {"document() outside",
       Stylesheet(
           "<xsl:template match=\"/\"><r><xsl:value-of select=\"document('../secret.xml')\"/>"
           "</r></xsl:template>"),
       "chapter.xml"},
      {"document() by file URL",
       Stylesheet("<xsl:template match=\"/\"><r><xsl:value-of select=\"document('file://" +
                  Path("secret.xml") + "')\"/></r></xsl:template>"),
       "chapter.xml"},
      {"escaped steps up",
       Stylesheet("<xsl:template match=\"/\"><r><xsl:value-of "
                  "select=\"document('%2e%2e/secret.xml')\"/></r></xsl:template>"),
       "chapter.xml"},
      {"include outside", Stylesheet("<xsl:include href=\"../outside.xsl\"/>"), "chapter.xml"},
      {"entity of the input",
       Stylesheet("<xsl:template match=\"/\"><r><xsl:value-of select=\".\"/></r></xsl:template>"),
       "entity.xml"},
      {"the input itself", Stylesheet("<xsl:template match=\"/\"><r/></xsl:template>"),
       "../secret.xml"},
  };
  // The files the cases aim at do exist, so a failure cannot be put down to a missing file.
  Write("outside.xsl",
        Stylesheet("<xsl:template match=\"/\"><r><xsl:value-of select=\"document('secret.xml')\"/>"
                   "</r></xsl:template>"));
  Write("work/entity.xml", "<!DOCTYPE c [<!ENTITY s SYSTEM \"../secret.xml\">]><c>&s;</c>");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what an earlier case may have produced, so that one failing case does not make the
    // following ones fail too. The result is ignored, because normally there is nothing to remove.
    std::remove(Path("work/out.html").c_str());
    const std::string output = Build(c.stylesheet, true, c.input);
    EXPECT_NE(output.find("Error(xmlmake): could not build item x"), std::string::npos) << output;
    // The refusal itself must not give away what the file holds, neither in the messages nor in
    // the stylesheet copy checked below. If that copy was not written, ReadBytes answers with a
    // text that passes as well.
    EXPECT_EQ(output.find("PASSWORD"), std::string::npos) << output;
    EXPECT_EQ(Product(), "<missing>");
    EXPECT_EQ(ReadBytes(Path("work/book_opfcache/badxsl.xsl")).find("PASSWORD"), std::string::npos);
  }
  // A package of the user's own may read any local file.
  Build(cases[0].stylesheet, false);
  // This is the counter-check: the stylesheet and input of the first case, built unconfined, do
  // reach the secret. The refusals above therefore come from the confinement and not from a
  // mistake in the stylesheet.
  EXPECT_NE(Product().find("PASSWORD"), std::string::npos) << Product();
}

// Regression: a stylesheet that printed an xsl:message before the refused
// operation failed with a description of that message (or, for blank lines,
// none at all): the failure names the refused operation, why, and its
// target.
TEST_F(XslSecurity, ARefusalSaysWhatWasRefused) {
  const std::string port = "127.0.0.1:9";
  // The line ends are wrapped in xsl:text because XSLT drops text nodes of nothing but white space
  // elsewhere in a stylesheet. The include case below goes without this message, since it fails
  // before any template runs.
  const std::string message = "<xsl:message><xsl:text>&#10;&#10;</xsl:text></xsl:message>";
  struct {
    const char* name;
    std::string stylesheet;
    // Only the two file reads need the confinement to be refused. Writes and network access are
    // refused without it.
    bool confined;
    const char* description;
  } cases[] = {
      {"file read",
       Stylesheet("<xsl:template match=\"/\">" + message +
                  "<r><xsl:value-of select=\"document('../secret.xml')\"/></r></xsl:template>"),
       true, "file read refused (the file lies outside the book's folder): DIR/secret.xml"},
      {"include", Stylesheet("<xsl:include href=\"../outside.xsl\"/>"), true,
       "file read refused (the file lies outside the book's folder): DIR/outside.xsl"},
      {"file write",
       Stylesheet("<xsl:template match=\"/\">" + message + "<r><xsl:document href=\"" +
                      Path("new/written.txt") +
                      "\" method=\"text\">x</xsl:document></r></xsl:template>",
                  "1.1"),
       false, "file write refused (a stylesheet writes no file): DIR/new/written.txt"},
      {"network read",
       Stylesheet("<xsl:template match=\"/\">" + message +
                  "<r><xsl:copy-of select=\"document('http://" + port +
                  "/x.xml')\"/></r></xsl:template>"),
       false, "network read refused (network access is not allowed): http://127.0.0.1:9/x.xml"},
      {"network write",
       Stylesheet("<xsl:template match=\"/\">" + message + "<r><xsl:document href=\"http://" +
                      port + "/w.txt\" method=\"text\">x</xsl:document></r></xsl:template>",
                  "1.1"),
       false, "network write refused (network access is not allowed): http://127.0.0.1:9/w.txt"},
  };
  Write("outside.xsl", Stylesheet("<xsl:template match=\"/\"><r/></xsl:template>"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = Build(c.stylesheet, c.confined);
    // The ", Source: " after the description pins its end, so extra text behind the target would
    // fail the check. The target is the resolved path: "../secret.xml" seen from "work" is
    // reported as DIR/secret.xml.
    EXPECT_NE(output.find(std::string("Description: ") + c.description + ", Source: "),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("Error(xmlmake): could not build item x"), std::string::npos) << output;
    EXPECT_FALSE(Exists(Path("new")));
    EXPECT_EQ(Product(), "<missing>");
  }
}

TEST_F(XslSecurity, EntityExpansionIsBounded) {
  std::string entities =
      "<!DOCTYPE c [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
  char previous = 'a';
  // Ten entities, b to k, each refer ten times to the one before: b is ten times a, c is a hundred
  // times a, and k is 10^10 times a. The file itself stays tiny, with only a hundred references in
  // these definitions.
  for (char name = 'b'; name <= 'k'; ++name) {
    entities += std::string("<!ENTITY ") + name + " \"";
    for (int i = 0; i < 10; ++i) entities += std::string("&") + previous + ";";
    entities += "\">";
    previous = name;
  }
  Write("work/bomb.xml", entities + "]><c>&k;</c>");
  // The stylesheet asks only for the length of the text, so a full expansion would show up as a
  // small product holding one number. A missing product means that the expansion was stopped.
  const std::string output =
      Build(Stylesheet("<xsl:template match=\"/\"><r><xsl:value-of select=\"string-length(.)\"/>"
                       "</r></xsl:template>"),
            false, "bomb.xml");
  EXPECT_NE(output.find("Loading file: DIR/work/bomb.xml"), std::string::npos) << output;
  EXPECT_EQ(Product(), "<missing>");
}

TEST(XslSandbox, ResolvesReadableNames) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "root").c_str(), 0755), 0);
  // "a b.xml" exists both plainly and under a literal "%20" name, while "c d.xml" exists only
  // decoded. This makes the order of the two attempts visible: the name as written wins, and
  // decoding is tried after it.
  ASSERT_TRUE(WriteBytes(dir / "root/a b.xml", "<a/>"));
  ASSERT_TRUE(WriteBytes(dir / "root/a%20b.xml", "<a/>"));
  ASSERT_TRUE(WriteBytes(dir / "root/c d.xml", "<c/>"));
  XslSandbox sandbox(WidePath(dir / "root"));
  // No x.xml and no folder "sub" exists, yet names through them resolve: steps up are worked out
  // on the text, and a file need not exist to be allowed. The root folder itself is refused, as is
  // a file URL with a host other than localhost. The "/" of ScratchDir binds tighter than "+", so
  // the prefixes go before the finished path.
  struct {
    std::string url;
    std::string path;  // "" refused
  } cases[] = {
      {dir / "root/a b.xml", dir / "root/a b.xml"},
      {dir / "root/a%20b.xml", dir / "root/a%20b.xml"},  // as written, since it exists
      {dir / "root/c%20d.xml", dir / "root/c d.xml"},    // decoded, since that exists
      {"file://" + dir / "root/c%20d.xml", dir / "root/c d.xml"},
      {"file://localhost" + dir / "root/x.xml", dir / "root/x.xml"},
      {dir / "root/sub/../x.xml", dir / "root/x.xml"},
      {dir / "root/../x.xml", ""},
      {dir / "x.xml", ""},
      {dir / "root", ""},
      {"file://server" + dir / "root/x.xml", ""},
      {"http://127.0.0.1/x.xml", ""},
      {"HTTPS://127.0.0.1/x.xml", ""},
      {"ftp://127.0.0.1/x.xml", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::string native;
    // The native path is compared only for accepted names; what it holds after a refusal is not
    // laid down here.
    EXPECT_EQ(sandbox.ResolveReadable(c.url.c_str(), &native), !c.path.empty());
    if (!c.path.empty()) {
      EXPECT_EQ(native, c.path);
    }
  }
  // Of the eight refusals in the table, only the first is kept, so this check depends on the order
  // of the cases. The message quotes the name as it was asked for, with its ".." still in it.
  // Position 0 in rfind makes this a prefix test.
  EXPECT_EQ(
      sandbox.firstError().reason.rfind("access to \"" + dir / "root/../x.xml" + "\" refused", 0),
      0u)
      << sandbox.firstError().reason;
}

}  // namespace
