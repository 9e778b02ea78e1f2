#pragma once

#include <stdexcept>
#include <string>

namespace quenmark {

// Every error the program raises itself; the window shows its what() text.
class QuenmarkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace quenmark
