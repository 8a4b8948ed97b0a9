// The handlers of the double-operand group's byte forms: MOVB, CMPB and
// BITB (BICB and BISB are in data_byte_modify.cpp).
#include "cpu/data.h"
#include "cpu/handler.h"

using namespace data;

template struct Stamp<DopMove<B>>;             // MOVB
template struct Stamp<DopTest<B, op_cmp>>;     // CMPB
template struct Stamp<DopTest<B, op_bit>>;     // BITB
