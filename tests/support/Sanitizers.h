// Which sanitizer runtime the test program is built with, for the tests that cannot run under
// one (g++ says so by a macro, clang by a feature).
#pragma once

namespace qvtest {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

}  // namespace qvtest
