// The one way a worker thread (port monitor, probe and batch threads, list
// download, update check) reaches the window thread, which alone touches the
// models and the controls. Every worker takes it beside its own callbacks,
// which run only inside such calls; the window provides it once. No Windows
// header: the workers of every folder include it, and so may portable code.
#pragma once

class WindowCalls {
public:
    virtual ~WindowCalls() {}
    // From a worker thread: runs function(argument) on the window thread and
    // waits until it has run. 1 when it ran whole, 0 when it never ran (the
    // window takes no more calls). The argument may point into the caller's
    // frame; a batch of changes is one call carrying them all.
    virtual int RunCall(void (*function)(void* argument), void* argument) = 0;
    // On the window thread: waits until the handle (a worker's thread, an
    // event) is signalled, running the workers' calls meanwhile, so that a
    // worker waiting in a call can reach its end. 1 when it was signalled.
    virtual int WaitServingCalls(void* handle) = 0;
};
