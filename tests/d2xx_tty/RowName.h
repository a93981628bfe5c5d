#pragma once
// Names parameterised test rows after their `name` member.

#include <string>

namespace d2xx_tty_test {

struct RowName {
    template <typename RowInfo>
    std::string operator()(const RowInfo& row) const {
        return row.param.name;
    }
};

}  // namespace d2xx_tty_test
