// The handlers of program control: branches, SOB, JMP, JSR, RTS, MARK, the
// traps, RTI and RTT, SPL, the condition-code group, HALT, WAIT and RESET.
#include "cpu/control.h"
#include "cpu/handler.h"

using namespace control;

template struct Stamp<Plain<insn_halt>>;       // HALT
template struct Stamp<Plain<insn_wait>>;       // WAIT
template struct Stamp<Plain<insn_reset>>;      // RESET
template struct Stamp<Rti>;                    // RTI, RTT
template struct Stamp<Trap<010>>;              // reserved instructions
template struct Stamp<Trap<014>>;              // BPT
template struct Stamp<Trap<020>>;              // IOT
template struct Stamp<Trap<030>>;              // EMT
template struct Stamp<Trap<034>>;              // TRAP
template struct Stamp<Jmp>;                    // JMP
template struct Stamp<Jsr>;                    // JSR
template struct Stamp<Rts>;                    // RTS
template struct Stamp<Mark>;                   // MARK
template struct Stamp<Sob>;                    // SOB
template struct Stamp<Spl>;                    // SPL
template struct Stamp<Ccc>;                    // clear condition codes
template struct Stamp<Scc>;                    // set condition codes
template struct Stamp<Branch<c_always>>;       // BR
template struct Stamp<Branch<c_ne>>;           // BNE
template struct Stamp<Branch<c_eq>>;           // BEQ
template struct Stamp<Branch<c_ge>>;           // BGE
template struct Stamp<Branch<c_lt>>;           // BLT
template struct Stamp<Branch<c_gt>>;           // BGT
template struct Stamp<Branch<c_le>>;           // BLE
template struct Stamp<Branch<c_pl>>;           // BPL
template struct Stamp<Branch<c_mi>>;           // BMI
template struct Stamp<Branch<c_hi>>;           // BHI
template struct Stamp<Branch<c_los>>;          // BLOS
template struct Stamp<Branch<c_vc>>;           // BVC
template struct Stamp<Branch<c_vs>>;           // BVS
template struct Stamp<Branch<c_cc>>;           // BCC
template struct Stamp<Branch<c_cs>>;           // BCS
