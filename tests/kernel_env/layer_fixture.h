// What every test of the kernel layer includes: the layer's own headers, the stand-in kernel it runs against, and a
// fixture that gives each case a fresh kernel with the layer initialised. The layer's objects are those that
// Kenvlay.sys links, at the same optimisation level.
#pragma once

#include "kernel_env/runtime/kernel.h"

#include <doctest.h>

#include <string>
#include <vector>

#include "tests/outside/kernel/standin.h"

namespace test {

// A fresh stand-in kernel with the layer initialised on the calling thread, which holds its environment. At the
// end nothing may be left allocated and the kernel must have found nothing wrong.
class Layer {
public:
    Layer();
    ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // Pool blocks that the layer itself keeps while initialised (the column arrays).
    int baseline_blocks() const { return baseline_blocks_; }

private:
    int baseline_blocks_ = 0;
    void* environment_ = nullptr;
};

// Checks that the stand-in kernel found nothing wrong, showing what it found.
void ExpectNoViolations();

// Runs `body` as another kernel thread, on the calling thread.
template <typename Body>
void AsThread(void* thread, Body body) {
    Standin_RunAsThread(
        thread, [](void* context) { (*static_cast<Body*>(context))(); }, &body);
}

}  // namespace test
