#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quenmark {

// The values a text stylesheet produced, first value at index 0. Reading
// past the end raises QuenmarkError: the session steps rely on that to stop
// at the first missing field.
class FieldList {
public:
    std::size_t Count() const noexcept { return values_.size(); }
    const std::string& operator[](std::size_t index) const;
    void Assign(std::vector<std::string> values) { values_ = std::move(values); }
    void Clear() noexcept { values_.clear(); }
    const std::vector<std::string>& Values() const noexcept { return values_; }

private:
    std::vector<std::string> values_;
};

} // namespace quenmark
