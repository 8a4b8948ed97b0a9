// The handlers of the double-operand group.
#include "cpu/data.h"
#include "cpu/handler.h"

using namespace data;

template struct Stamp<DopMove<W>>;             // MOV
template struct Stamp<DopTest<W, op_cmp>>;     // CMP
template struct Stamp<DopTest<W, op_bit>>;     // BIT
template struct Stamp<DopModify<W, op_bic>>;   // BIC
template struct Stamp<DopModify<W, op_bis>>;   // BIS
template struct Stamp<DopModify<W, op_add>>;   // ADD
template struct Stamp<DopModify<W, op_sub>>;   // SUB
