#pragma once

namespace ostrel::platform {

// The UI model is the main thread's: its methods that change it say so with
// OSTREL_MAIN_THREAD_ONLY("UIView::setFrame"). In debug and sanitizer builds
// a call from another thread, once a main thread is bound, stops the process
// with the method's name; elsewhere the check costs nothing.
void checkMainThread(const char* what);
// The run loop tells the check which thread is the main one.
void noteMainThread();
// Whether this build checks (debug and sanitizer builds do).
bool threadChecksEnabled();

}  // namespace ostrel::platform

#if !defined(NDEBUG) || defined(OSTREL_THREAD_CHECKS)
#define OSTREL_MAIN_THREAD_ONLY(what) ::ostrel::platform::checkMainThread(what)
#else
#define OSTREL_MAIN_THREAD_ONLY(what) ((void)0)
#endif
