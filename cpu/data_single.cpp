// The handlers of the single-operand group, SWAB, SXT, MTPS and MFPS.
#include "cpu/data.h"
#include "cpu/handler.h"

using namespace data;

template struct Stamp<SopModify<W, op_swab>>;  // SWAB
template struct Stamp<SopClear<W>>;            // CLR
template struct Stamp<SopModify<W, op_com>>;   // COM
template struct Stamp<SopModify<W, op_inc>>;   // INC
template struct Stamp<SopModify<W, op_dec>>;   // DEC
template struct Stamp<SopModify<W, op_neg>>;   // NEG
template struct Stamp<SopModify<W, op_adc>>;   // ADC
template struct Stamp<SopModify<W, op_sbc>>;   // SBC
template struct Stamp<SopTest<W>>;             // TST
template struct Stamp<SopModify<W, op_ror>>;   // ROR
template struct Stamp<SopModify<W, op_rol>>;   // ROL
template struct Stamp<SopModify<W, op_asr>>;   // ASR
template struct Stamp<SopModify<W, op_asl>>;   // ASL
template struct Stamp<Sxt>;                    // SXT
template struct Stamp<SopClear<B>>;            // CLRB
template struct Stamp<SopModify<B, op_com>>;   // COMB
template struct Stamp<SopModify<B, op_inc>>;   // INCB
template struct Stamp<SopModify<B, op_dec>>;   // DECB
template struct Stamp<SopModify<B, op_neg>>;   // NEGB
template struct Stamp<SopModify<B, op_adc>>;   // ADCB
template struct Stamp<SopModify<B, op_sbc>>;   // SBCB
template struct Stamp<SopTest<B>>;             // TSTB
template struct Stamp<SopModify<B, op_ror>>;   // RORB
template struct Stamp<SopModify<B, op_rol>>;   // ROLB
template struct Stamp<SopModify<B, op_asr>>;   // ASRB
template struct Stamp<SopModify<B, op_asl>>;   // ASLB
template struct Stamp<Mtps>;                   // MTPS
template struct Stamp<Mfps>;                   // MFPS
