// The sanitizers' settings for every program of the sanitized build, compiled into it so that a
// plain ctest run uses them. The runtime looks these functions up by name.

extern "C" {

const char* __asan_default_options() {
    return "strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1";
}

const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}

// Only the system's own known leaks, never ours.
const char* __lsan_default_suppressions() {
    return
        // fontconfig keeps its configuration and pattern caches for the life of the process;
        // Qt's font database never frees them.
        "leak:libfontconfig.so\n";
}

} // extern "C"
