// Loads the plug-in the way a host viewer does and talks to it through dlsym() only.
#include <dlfcn.h>

#include <cstring>
#include <string>

#include <QApplication>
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

TEST_F(PolyviewLibrary, ExportsRunReport) {
  EXPECT_NE(function<int (*)(char*)>("RunReport"), nullptr);
}

}  // namespace
