// "crash.log": a fatal failure of the process leaves its report there, a stack overflow too.
#include "host/crash_log.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "tests/host/host_test_support.h"

namespace nw::testing {
namespace {

// Goes deeper until the stack runs out; the stop is there only to keep the compiler from
// calling the recursion endless.
[[gnu::noinline]] int deepen(int n) {
  volatile char pad[4096];
  pad[n % 4096] = static_cast<char>(n);
  if (n < 0) return 0;
  return deepen(n + 1) + pad[(n * 7) % 4096];
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST(CrashLogDeathTest, AStackOverflowIsLoggedOnAnyThread) {
  if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer reports stack overflows itself";
  // Forked, so that the child writes into this test's folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  for (const bool onMainThread : {true, false}) {
    SCOPED_TRACE(onMainThread ? "main thread" : "a server thread");
    TempDir temp;
    const std::string dir = temp.path().string();
    EXPECT_EXIT(
        {
          host::openCrashLog(dir);
          if (onMainThread) {
            deepen(1);
          } else {
            std::thread([] {
              host::armCrashStack();
              deepen(1);
            }).join();
          }
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_NE(readFile(temp / "crash.log").find("fatal signal: Segmentation fault\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace nw::testing
