// The C++ personality routine of the mingw-w64 build, in place of libstdc++'s.
//
// The library throws nothing and is built without exceptions, but libstdc++'s std::from_chars
// for float (the rules' number reader uses it) is built with them: its unwind data names this
// routine, and the real one brings the whole exception runtime with it (the unwinder, the
// terminate handler's demangler, about 270 KB, and an emergency pool of about 72 KB taken from
// the heap when the library loads). No exception ever passes through those functions, which call
// only memmove, memset and abort; should a fault occur in them, this answer (no handler in these
// frames) lets the search go on to the host's handlers, as for any frame of ours. Other runtimes
// (MSVC's) name no such routine, and nothing is compiled for them.
#include <cstddef> // names the runtime (__GLIBCXX__)

#if defined(__MINGW32__) && defined(__GLIBCXX__)
#include <windows.h>

extern "C" EXCEPTION_DISPOSITION __gxx_personality_seh0(PEXCEPTION_RECORD, void *, PCONTEXT,
                                                        PDISPATCHER_CONTEXT) {
    return ExceptionContinueSearch;
}
#endif
