// Shared by the window framework's tests: inline resource scripts registered for a test's
// duration, the framework started on the offscreen platform, recorders installed, and where
// windows are centred.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#ifndef _WIN32
#include <QGuiApplication>
#include <QScreen>
#endif

#include "framework/rc/compiler.h"
#include "framework/windows/afxwin.h"
#include "framework/windows/testing/testing.h"

// Compiles a script and registers its module while the object exists.
class ScopedModule {
 public:
  explicit ScopedModule(std::string_view script) : m_module(rc::Compile(script, "inline.rc")) {
    rc::RegisterModule(&m_module);
  }
  ~ScopedModule() { rc::UnregisterModule(&m_module); }
  ScopedModule(const ScopedModule&) = delete;
  ScopedModule& operator=(const ScopedModule&) = delete;

 private:
  rc::Module m_module;
};

// The centre of the screen's work area, where windows are centred.
inline POINT WorkAreaCentre() {
#ifdef _WIN32
  RECT r;
  ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &r, 0);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
#else
  QPoint c = QGuiApplication::primaryScreen()->availableGeometry().center();
  return POINT{c.x(), c.y()};
#endif
}

// The test binary's application object (app_object.cpp): counts ID_HELP commands.
class CTestApp : public CWinApp {
 public:
  int m_nHelp = 0;
  afx_msg void OnHelp() { ++m_nHelp; }
  DECLARE_MESSAGE_MAP()
};
extern CTestApp theTestApp;

class FrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::InitFramework();
    test_support::ClearModalCallbacks();
  }
  void TearDown() override {
    test_support::ClearModalCallbacks();
    test_support::ProcessEvents();
  }
  // Boxes are recorded and answered unless a test drops the recorder to see the real box.
  std::unique_ptr<test_support::MessageBoxRecorder> recorder =
      std::make_unique<test_support::MessageBoxRecorder>();
  test_support::MessageBoxRecorder& boxes = *recorder;
  test_support::WinHelpRecorder help;
};
