#include <exception>
#include <new>
#include <typeinfo>

// Replaces every throw helper that the containers and strings call. The C++ library keeps them all in one object,
// whose <stdexcept> types are built on the copy-on-write string, so linking any one of them brings both whole string
// implementations along. Out of memory stays std::bad_alloc, which code catches to fail softly. A length or index
// error, which no code here catches by its type, becomes a plain std::exception and is caught where it was caught
// before: by the catch-all of each export, callback and thread entry.
//
// This file is an archive of its own, so that a program that never calls a helper links none of them.
namespace std {

void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_bad_cast() { throw bad_cast(); }
void __throw_bad_typeid() { throw bad_typeid(); }
void __throw_bad_exception() { throw bad_exception(); }

void __throw_logic_error(const char*) { throw exception(); }
void __throw_domain_error(const char*) { throw exception(); }
void __throw_invalid_argument(const char*) { throw exception(); }
void __throw_length_error(const char*) { throw exception(); }
void __throw_out_of_range(const char*) { throw exception(); }
void __throw_out_of_range_fmt(const char*, ...) { throw exception(); }
void __throw_runtime_error(const char*) { throw exception(); }
void __throw_range_error(const char*) { throw exception(); }
void __throw_overflow_error(const char*) { throw exception(); }
void __throw_underflow_error(const char*) { throw exception(); }

}  // namespace std
