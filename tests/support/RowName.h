#pragma once
// Parameterised test rows known by their `name` member: in the test's name, and wherever
// GoogleTest prints the row (ctest -N, --gtest_list_tests, failure messages), instead of the
// row's bytes.

#include <concepts>
#include <ostream>
#include <string>

namespace test_support {

/// A row type with a name to go by.
template <typename Row>
concept NamedRow = requires(const Row& row) {
    {std::string(row.name)};
};

/// The name generator for INSTANTIATE_TEST_SUITE_P.
struct RowName {
    template <typename RowInfo>
    std::string operator()(const RowInfo& row) const {
        return std::string(row.param.name);
    }
};

/// Prints a row as its name. GoogleTest finds it through the row type's namespace: declare
/// `using test_support::PrintTo;` there.
template <NamedRow Row>
void PrintTo(const Row& row, std::ostream* out) {
    *out << std::string(row.name);
}

}  // namespace test_support
