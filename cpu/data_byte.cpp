// The handlers of the double-operand group's byte forms.
#include "cpu/data.h"
#include "cpu/handler.h"

using namespace data;

template struct Stamp<DopMove<B>>;             // MOVB
template struct Stamp<DopTest<B, op_cmp>>;     // CMPB
template struct Stamp<DopTest<B, op_bit>>;     // BITB
template struct Stamp<DopModify<B, op_bic>>;   // BICB
template struct Stamp<DopModify<B, op_bis>>;   // BISB
