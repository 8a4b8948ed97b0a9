// The handlers of the double-operand group that write their result back to
// the destination.
#include "cpu/data.h"
#include "cpu/handler.h"

using namespace data;

template struct Stamp<DopModify<W, op_bic>>;   // BIC
template struct Stamp<DopModify<W, op_bis>>;   // BIS
template struct Stamp<DopModify<W, op_add>>;   // ADD
template struct Stamp<DopModify<W, op_sub>>;   // SUB
