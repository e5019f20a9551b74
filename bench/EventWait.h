#pragma once

#include <functional>

// Turns the calling thread's event loop until done() holds; false after ms milliseconds.
bool WaitUntil(const std::function<bool()>& done, int ms);
