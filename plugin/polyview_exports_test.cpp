// Loads the plug-in the way a host viewer does and talks to it through dlsym() only.
#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include "polyview_exports.h"

namespace {

class PolyviewLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(POLYVIEW_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (handle_) dlclose(handle_);
  }

  template <typename T>
  T function(const char* name) {
    void* symbol = dlsym(handle_, name);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<T>(symbol);
  }

  void* handle_ = nullptr;
};

TEST_F(PolyviewLibrary, DescribesTheReport) {
  char buffer[PolyviewRequestCapacity];
  std::memset(buffer, 'x', sizeof buffer);
  auto getSymbolicName = function<char* (*)(char*)>("GetSymbolicName");
  ASSERT_NE(getSymbolicName, nullptr);
  EXPECT_EQ(getSymbolicName(buffer), buffer);
  EXPECT_STREQ(buffer, "poly_view");

  auto getTitle = function<void (*)(char*)>("GetTitle");
  ASSERT_NE(getTitle, nullptr);
  getTitle(buffer);
  EXPECT_STREQ(buffer, "Poly-View");

  auto getDescription = function<void (*)(char*)>("GetDescription");
  ASSERT_NE(getDescription, nullptr);
  getDescription(buffer);
  EXPECT_STREQ(buffer, "Poly-View report...");
}

TEST_F(PolyviewLibrary, FormPointersStayNull) {
  for (const char* name : {"PolyviewDlg", "QXMIPAddrEdit", "QXMHistoryWindow"}) {
    SCOPED_TRACE(name);
    void* symbol = dlsym(handle_, name);
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(*static_cast<void**>(symbol), nullptr);
  }
}

// Plays the operator inside a Qt host: closes every modal window RunReport opens (as Cancel
// or the message box's OK) and notes what the window said.
class Operator {
 public:
  Operator() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* window = QApplication::activeModalWidget();
      if (!window) return;
      if (auto* box = qobject_cast<QMessageBox*>(window))
        seen_.push_back((box->windowTitle() + " | " + box->text()).toStdString());
      else
        seen_.push_back(window->metaObject()->className());
      if (auto* dialog = qobject_cast<QDialog*>(window))
        dialog->reject();
      else
        window->close();
    });
    timer_.start(10);
  }

  const std::vector<std::string>& seen() const { return seen_; }

 private:
  QTimer timer_;
  std::vector<std::string> seen_;
};

class RunReportInQtHost : public PolyviewLibrary {
 protected:
  static void SetUpTestSuite() {
    // The dialog keeps address histories in the user's settings; keep them out of $HOME.
    qputenv("XDG_CONFIG_HOME", QDir::temp().filePath("polyview-exports-test").toUtf8());
    static int argc = 1;
    static char name[] = "PolyviewHost";
    static char* argv[] = {name, nullptr};
    application_ = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete application_;
    application_ = nullptr;
  }

  int runReport(char* request) {
    auto run = function<int (*)(char*)>("RunReport");
    return run ? run(request) : -2;
  }

  static QApplication* application_;
};

QApplication* RunReportInQtHost::application_ = nullptr;

TEST_F(RunReportInQtHost, MalformedRequestIsReportedAndLeftAlone) {
  const struct {
    const char* id;
    const char* request;
    const char* message;
  } cases[] = {
      {"empty", "", "PolyviewHost | Error in request string: '?' symbol expected!"},
      {"noQuestionMark", "protocol=tcp", "PolyviewHost | Error in request string: '?' symbol expected!"},
      {"keyAtEnd", "?protocol", "PolyviewHost | Error in request string: '=' symbol expected!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    char buffer[PolyviewRequestCapacity] = {};
    std::strcpy(buffer, c.request);
    Operator op;
    EXPECT_EQ(runReport(buffer), -1);
    EXPECT_STREQ(buffer, c.request);
    EXPECT_EQ(op.seen(), std::vector<std::string>{c.message});
  }
}

TEST_F(RunReportInQtHost, CancelLeavesTheRequestAlone) {
  char buffer[PolyviewRequestCapacity] = "?protocol=tcp&service=ftp";
  Operator op;
  EXPECT_EQ(runReport(buffer), 0);
  EXPECT_STREQ(buffer, "?protocol=tcp&service=ftp");
  for (const std::string& window : op.seen())
    EXPECT_EQ(window.find("Error"), std::string::npos) << window;
  EXPECT_EQ(QApplication::instance(), application_);
}

}  // namespace
