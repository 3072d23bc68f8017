// Whether this build runs under a sanitizer: some tests loosen a time bound
// there, or skip what the sanitizer's runtime does not allow.
#pragma once

namespace fatextents::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif
#else
inline constexpr bool kThreadSanitizer = false;
#endif

// Either of the two: a runtime, and an allocator, of the sanitizer's own.
inline constexpr bool kSanitized = kAddressSanitizer || kThreadSanitizer;

}  // namespace fatextents::testing
