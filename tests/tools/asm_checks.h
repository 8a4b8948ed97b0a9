// What the assembler's tests share: a result's errors as text, and the check
// of a table of sources that are each refused with exactly one message.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "tools/as/asm.h"

namespace asm_checks {

inline std::string errors_of(const tavro_asm::Result& r) {
    std::string s;
    for (const auto& e : r.errors) s += e.text() + "\n";
    return s;
}

// A source the assembler refuses, and the one error it says for it.
struct BadSource {
    const char* source;
    const char* message;
};

// Each source, assembled by `assemble`, gives its message and no other
// error; the first that gives another number of errors ends the check,
// named with all it said.
template <class Assemble, size_t N> void expect_one_error_each(const BadSource (&cases)[N], Assemble assemble) {
    for (const auto& c : cases) {
        tavro_asm::Result r = assemble(c.source);
        ASSERT_EQ(r.errors.size(), 1u) << c.source << "\n" << errors_of(r);
        EXPECT_EQ(r.errors[0].text(), c.message) << c.source;
    }
}

} // namespace asm_checks
