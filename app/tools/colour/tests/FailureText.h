// The text of the exception of type E that an action throws, for comparing failure
// texts in one line; "(no failure)" when it throws nothing.
#pragma once

#include <exception>
#include <functional>
#include <string>

template <typename E = std::exception>
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const E& e) {
        return e.what();
    }
    return "(no failure)";
}
