// The standard output of a shell command the export tests run (the C
// compiler, the program it built), which must exit 0.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

inline std::string run_command(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << command << "\n" << out;
  return out;
}
