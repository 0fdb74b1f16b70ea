/*
 * Gives each test its own folder and registration file, points ZY_COM_REGISTRY at it and registers
 * the test server through its exported entry point. Tests then create objects by class id, and the
 * teardown removes variable and folder.
 */
#pragma once
#include "TestCalc.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

// A private registration file with the test server registered in it.
class TestServerFixture : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id separates parallel runs, the counter separates tests within one process.
    dir_ = std::filesystem::temp_directory_path() /
           ("zycom-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(dir_);
    registry_ = dir_ / "com-classes.ini";
    ::setenv("ZY_COM_REGISTRY", registry_.c_str(), 1);
    library_ = testLibDir() / "zycom_testserver.so";
    ASSERT_EQ(callEntry("DllRegisterServer"), zycom::S_OK);
  }
  void TearDown() override {
    ::unsetenv("ZY_COM_REGISTRY");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Test libraries are built apart from the programs (lib/test beside bin/).
  static std::filesystem::path testLibDir() {
    if (const char* dir = std::getenv("ZY_TEST_LIB_DIR"); dir && *dir)
      return dir;
    // With the program at /b/bin/t this yields /b/lib/test.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "lib" / "test";
  }
  zycom::HRESULT callEntry(const char* name) {
    void* h = dlopen(library_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h)
      return zycom::CO_E_DLLNOTFOUND;
    auto fn = reinterpret_cast<zycom::HRESULT (*)()>(dlsym(h, name));
    // The call must finish before dlclose, since the function's code lives in the library.
    zycom::HRESULT r = fn ? fn() : zycom::CO_E_ERRORINDLL;
    dlclose(h);
    return r;
  }
  template <class T> zycom::ComPtr<T> create(const zycom::CLSID& c) {
    zycom::ComPtr<T> p;
    // EXPECT is used because ASSERT cannot return from a non-void function; on failure the test
    // continues with the returned pointer.
    EXPECT_EQ(zycom::CoCreateInstance(c, nullptr, zycom::CLSCTX_INPROC_SERVER, T::iid, p.putVoid()), zycom::S_OK);
    return p;
  }
  std::filesystem::path dir_, registry_, library_;
  static inline int counter_ = 0;
};
