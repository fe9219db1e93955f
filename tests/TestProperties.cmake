# Properties of single discovered tests, applied by ctest after the discovery files.
#
# The offscreen movie test ends with Mesa's and FFmpeg's worker threads still winding
# down, and under ctest LeakSanitizer's thread tracer crashes on them at exit. Its
# process keeps AddressSanitizer's other checks; only the leak check is off.
set_tests_properties("MoviePlayerTest.PicturesReachTheDisplaysMoviePathOffscreen"
  PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
