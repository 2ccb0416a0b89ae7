// scripts/check-includes.py on a small CMake project of its own: a library
// b that links a, and a tool that links b. Includes down the link lines pass,
// however indirect; one up them, from a source or from a header, fails and
// is named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace vx::test {
namespace {

class CheckIncludesScriptTest : public ::testing::Test {
 protected:
  TempDir dir;

  void SetUp() override {
    if (Run("/usr/bin/env", {"python3", "--version"}).exit_code != 0)
      GTEST_SKIP() << "needs python3";
    dir.Write("scripts/check-includes.py", ReadFile(VX_SOURCE_DIR "/scripts/check-includes.py"));
    dir.Write("CMakeLists.txt",
              "cmake_minimum_required(VERSION 3.20)\n"
              "project(modules CXX)\n"
              "add_library(a STATIC lib/a/a.cpp)\n"
              "target_include_directories(a PUBLIC lib)\n"
              "add_library(b STATIC lib/b/b.cpp)\n"
              "target_link_libraries(b PUBLIC a)\n"
              "add_executable(tool tools/tool/tool.cpp)\n"
              "target_link_libraries(tool PRIVATE b)\n");
    dir.Write("lib/a/a.h", "#pragma once\nint A();\n");
    dir.Write("lib/a/a.cpp", "#include \"a/a.h\"\n\nint A() { return 1; }\n");
    dir.Write("lib/b/limits.h", "#pragma once\ninline constexpr int kMost = 9;\n");
    dir.Write("lib/b/b.h", "#pragma once\n#include \"a/a.h\"\n#include \"limits.h\"\nint B();\n");
    dir.Write("lib/b/b.cpp", "#include \"b/b.h\"\n#include <vector>\n\nint B() { return A(); }\n");
    dir.Write("tools/tool/tool.cpp",
              "#include \"a/a.h\"\n#include \"b/b.h\"\n#include \"no/such.h\"\n\n"
              "int main() { return A() + B(); }\n");
  }
  ToolRun Run(const std::string& program, const std::vector<std::string>& args) const {
    return RunProgram(program, args, dir.path());
  }
  ToolRun Check() const {
    return Run("/usr/bin/env", {"python3", dir.File("scripts/check-includes.py")});
  }
};

TEST_F(CheckIncludesScriptTest, IncludesDownTheLinkLinesPassHoweverIndirect) {
  const ToolRun r = Check();
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("6 file(s) include only modules their targets link"), std::string::npos)
      << r.out;
}

TEST_F(CheckIncludesScriptTest, ASourceIncludingAModuleItsTargetDoesNotLinkFails) {
  dir.Write("lib/a/a.cpp", "#include \"a/a.h\"\n#include \"b/b.h\"\n\nint A() { return 1; }\n");
  const ToolRun r = Check();
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("lib/a/a.cpp:2: includes lib/b/b.h of b, which a does not link"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("1 include(s) of modules not linked"), std::string::npos) << r.err;
}

TEST_F(CheckIncludesScriptTest, AHeaderIsCheckedAsPartOfItsModule) {
  // limits.h has no .cpp: it belongs to the target of its folder.
  dir.Write("lib/a/a.h", "#pragma once\n#include \"b/limits.h\"\nint A();\n");
  const ToolRun r = Check();
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("lib/a/a.h:2: includes lib/b/limits.h of b, which a does not link"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace vx::test
