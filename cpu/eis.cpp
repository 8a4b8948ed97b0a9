// The handlers of extended arithmetic.
#include "cpu/eis.h"
#include "cpu/handler.h"

using namespace eis;

template struct Stamp<Mul>;                    // MUL
template struct Stamp<Div>;                    // DIV
template struct Stamp<Ash>;                    // ASH
template struct Stamp<Ashc>;                   // ASHC
template struct Stamp<Xor>;                    // XOR
