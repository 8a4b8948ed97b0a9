// The handlers of BICB and BISB.
#include "cpu/data.h"
#include "cpu/handler.h"

using namespace data;

template struct Stamp<DopModify<B, op_bic>>;   // BICB
template struct Stamp<DopModify<B, op_bis>>;   // BISB
