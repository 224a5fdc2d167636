// The storage stand-in runs on cpp-httplib, a library built without ThreadSanitizer: its thread
// pool's hand-offs are invisible to the sanitizer and show up as races inside the library. The
// sanitizer ignores the memory functions that library calls; our own code stays checked.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libcpp-httplib.so\n"; }
