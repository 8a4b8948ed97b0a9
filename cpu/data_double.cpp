// The handlers of the double-operand group: MOV, CMP and BIT (ADD, SUB,
// BIC and BIS are in data_modify.cpp, so that the two compile side by side).
#include "cpu/data.h"
#include "cpu/handler.h"

using namespace data;

template struct Stamp<DopMove<W>>;             // MOV
template struct Stamp<DopTest<W, op_cmp>>;     // CMP
template struct Stamp<DopTest<W, op_bit>>;     // BIT
