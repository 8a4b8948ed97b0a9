// Processor internals shared by the cycle and the instruction families:
// registers, the stack, the trap entry, condition codes and operand access.
#pragma once
#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "cpu/cold.h"
#include "cpu/cpu.h"

// Operand access is part of every handler's body, never a call of its own,
// however many handlers the compiler sees in one file.
#define TAVRO_INLINE [[gnu::always_inline]] inline

// On the hardware machine: the count a handler that may reach the bus was
// given, itself included, for the run loop to go on from after a bus error,
// and the condition codes it started with, which the bus error's trap
// pushes.
extern int chain_count;
struct Codes;
extern Codes fault_codes;

// Both halves of run_flags at once: nothing pending and still running.
inline bool quiet() {
    uint32_t w;
    __builtin_memcpy(&w, &run_flags, 4);
    return w == 1u << 16;
}
static_assert(offsetof(RunFlags, system_state) == 2);

// R0-R7 by number, resolved at compile time.
template <int R>
inline uint16_t& gpr() {
    static_assert(R >= 0 && R < 8);
    return gpr_file[R];
}

// ---- condition codes, kept ------------------------------------------------
// Between instructions the codes are kept as what they come from, not as
// bits: most are overwritten before anything reads them. A chain of handlers
// carries them in host registers; psw's low four bits are stale meanwhile,
// and psw is made whole (psw_with) wherever something outside the
// instruction can see it: an I/O page access (the status register lives
// there), a trap or interrupt entry, HALT, WAIT, RESET, the end of a chain.
//
//   N: bit 63 of nz; Z: the low 32 bits of nz are 0. A result of any width,
//      sign-extended to 64 bits, gives both (nz_of); N and Z set together,
//      which only a load of psw makes, is 1 << 63.
//   C: bit 16 of c. An addition on zero-extended words leaves its carry
//      there, a subtraction on zero-extended words or bytes its borrow (a
//      negative difference sets every bit from 16 up).
//   V: bit 15 of v. Sign bits combined by xor and and give it for words,
//      and for bytes taken sign-extended.
struct Codes {
    uint64_t nz;
    uint64_t c, v; // 32 bits used; apart, so that each has a register of its own
};

// ---- the machine's rules ---------------------------------------------------
// Every handler is made twice, once for each machine: Rules is a template
// parameter of the handlers and rides in the type of the kept codes a
// family's body gets (Kept<Rules>), so that the operand access and the few
// bodies that differ pick their rule at compile time. Specified is the
// machine as designed; Dec is a PDP-11/34-class processor without memory
// management as DEC's handbooks describe it (see docs/machines.md).
struct Specified {
    static constexpr bool dec = false;
    static constexpr bool in_block = false;
};
struct Dec {
    static constexpr bool dec = true;
    static constexpr bool in_block = false;
};
// The specified machine inside a predecoded block (cpu/blocks.h), whose
// instructions lie in RAM with all their words: the instruction stream is
// read there without a test.
struct InBlock : Specified {
    static constexpr bool in_block = true;
};
template <class R> struct Kept : Codes {
    using Rules = R;
    Kept() = default;
    constexpr Kept(uint64_t nz_, uint64_t c_, uint64_t v_) : Codes{nz_, c_, v_} {}
    constexpr Kept(const Codes& k) : Codes(k) {}
};
template <class K> constexpr bool dec_rules = std::remove_cvref_t<K>::Rules::dec;
constexpr uint32_t CC_C = 1u << 16, CC_V = 1u << 15;

template <class T>
TAVRO_INLINE uint64_t nz_of(T r) {
    return uint64_t(int64_t(std::make_signed_t<T>(r)));
}
TAVRO_INLINE constexpr uint32_t c_if(bool b) { return uint32_t(b) << 16; }
TAVRO_INLINE constexpr uint32_t v_if(bool b) { return uint32_t(b) << 15; }

TAVRO_INLINE bool n_set(const Codes& k) { return int64_t(k.nz) < 0; }
TAVRO_INLINE bool z_set(const Codes& k) { return uint32_t(k.nz) == 0; }
TAVRO_INLINE bool v_set(const Codes& k) { return k.v & CC_V; }
TAVRO_INLINE bool c_set(const Codes& k) { return k.c & CC_C; }
TAVRO_INLINE unsigned c_in(const Codes& k) { return (k.c >> 16) & 1; }

// The four bits of kept codes, and the codes a status word holds.
TAVRO_INLINE uint16_t nzvc_of(const Codes& k) {
    return uint16_t((n_set(k) ? PSW_N : 0) | (z_set(k) ? PSW_Z : 0) | (v_set(k) ? PSW_V : 0) |
                    (c_set(k) ? PSW_C : 0));
}
inline constexpr std::array<Codes, 16> codes_of_nzvc = [] {
    std::array<Codes, 16> t{};
    for (unsigned p = 0; p < 16; ++p)
        t[p] = {(p & PSW_N ? 1ull << 63 : 0) | (p & PSW_Z ? 0 : 1), c_if(p & PSW_C), v_if(p & PSW_V)};
    return t;
}();
TAVRO_INLINE Codes codes_of(uint16_t p) { return codes_of_nzvc[p & PSW_NZVC]; }
// psw made whole from its kept codes.
TAVRO_INLINE void psw_with(const Codes& k) { psw = uint16_t((psw & ~PSW_NZVC) | nzvc_of(k)); }

// ---- the bus inside a handler ---------------------------------------------
// RAM inline; the I/O page with psw made whole before the access and the
// codes taken back from it after, since the access may read or write the
// status register.
TAVRO_INLINE uint16_t ram_read_word(uint16_t a) {
    uint16_t v;
    __builtin_memcpy(&v, cpu_memory + (a & 0177776), 2);
    return v;
}
TAVRO_INLINE void ram_write_word(uint16_t a, uint16_t v) {
    __builtin_memcpy(cpu_memory + (a & 0177776), &v, 2);
}

// The I/O page part of an access, between psw made whole and the codes taken back.
template <class Access> TAVRO_INLINE auto io_access(Codes& k, Access access) {
    psw_with(k);
    if constexpr (std::is_void_v<decltype(access())>) {
        access();
        k = codes_of(psw);
    } else {
        auto v = access();
        k = codes_of(psw);
        return v;
    }
}

// On the hardware machine a word access at an odd address is a bus error:
// the instruction ends there and the run traps to 4 (cpu_bus_error).
// Outside a run the access goes on as the specified machine's.
template <class P> TAVRO_INLINE void odd_check(uint16_t a, Kept<P>&) {
    if constexpr (P::dec)
        if (a & 1) [[unlikely]]
            cpu_bus_error();
}

template <class P> TAVRO_INLINE uint16_t read_word(uint16_t a, Kept<P>& k) {
    odd_check(a, k);
    if (a < RAM_TOP) [[likely]]
        return ram_read_word(a);
    return io_access(k, [a] { return cold_read_word(a); });
}
// A store into RAM on the specified machine looks at the code map (the
// hardware machine runs no blocks).
template <class P> TAVRO_INLINE void write_word(uint16_t a, uint16_t v, Kept<P>& k) {
    odd_check(a, k);
    if (a < RAM_TOP) [[likely]] {
        ram_write_word(a, v);
        if constexpr (!P::dec) handler_code_check(a);
        return;
    }
    io_access(k, [a, v] { cold_write_word(a, v); });
}
template <class P> TAVRO_INLINE uint8_t read_byte(uint16_t a, Kept<P>& k) {
    if (a < RAM_TOP) [[likely]]
        return cpu_memory[a];
    return io_access(k, [a] { return cold_read_byte(a); });
}
template <class P> TAVRO_INLINE void write_byte(uint16_t a, uint8_t v, Kept<P>& k) {
    if (a < RAM_TOP) [[likely]] {
        cpu_memory[a] = v;
        if constexpr (!P::dec) handler_code_check(a);
        return;
    }
    io_access(k, [a, v] { cold_write_byte(a, v); });
}

// A word of RAM at an even address: a vector (vectors live at the bottom
// of RAM and are read from it directly, never through the I/O page), or the
// instruction stream inside a block.
TAVRO_INLINE uint16_t ram_word(uint16_t a) {
    uint16_t v;
    __builtin_memcpy(&v, cpu_memory + a, 2);
    return v;
}

// A word of the instruction stream at pc, pc advancing by 2. The specified
// machine reads the I/O page as 0 without any device access; the hardware
// machine reads the device register there (or times out), and an odd pc
// is a bus error.
template <class P> TAVRO_INLINE uint16_t fetch_word(Kept<P>& k) {
    if constexpr (P::in_block) {
        uint16_t a = pc;
        pc = uint16_t(a + 2);
        return ram_word(a);
    }
    if constexpr (P::dec) {
        uint16_t a = pc;
        if (a >= RAM_TOP || (a & 1)) [[unlikely]] {
            uint16_t v = read_word(a, k);
            pc = uint16_t(a + 2);
            return v;
        }
    }
    return bus_fetch_word();
}

template <class P> TAVRO_INLINE void push(uint16_t v, Kept<P>& k) {
    sp = uint16_t(sp - 2);
    write_word(sp, v, k);
}

template <class P> TAVRO_INLINE uint16_t pop(Kept<P>& k) {
    uint16_t a = sp;
    sp = uint16_t(a + 2);
    return read_word(a, k);
}

// Push psw, push pc, load pc and psw from the vector at v, psw whole before
// and after. The address test is made on each decremented sp, so a stack at
// 000002 sends the second push to 177776, the status register itself.
// (The specified machine's pushes need no kept codes: psw is whole, as the
// I/O page would see it.)
TAVRO_INLINE void push_whole(uint16_t v) {
    uint16_t a = uint16_t(sp - 2);
    sp = a;
    if (a < RAM_TOP) [[likely]] {
        ram_write_word(a, v);
        handler_code_check(a);
        return;
    }
    cold_write_word(a, v);
}
template <class P = Specified> TAVRO_INLINE void trap_entry_whole(uint16_t v) {
    if constexpr (P::dec) {
        Kept<P> k = codes_of(psw);
        push(psw, k);
        push(pc, k);
    } else {
        push_whole(psw);
        push_whole(pc);
    }
    pc = ram_word(v);
    psw = ram_word(uint16_t(v + 2));
}
// The same inside a handler, from kept codes to kept codes.
template <class P> TAVRO_INLINE void trap_entry_kept(uint16_t v, Kept<P>& k) {
    psw_with(k);
    trap_entry_whole<P>(v);
    k = codes_of(psw);
}

// ---- operand access ---------------------------------------------------------
// A field is a mode (bits 5-3, a template parameter: every handler is made
// for its modes) and a register r (bits 2-0, cut from the instruction word).
// T is uint16_t for word operands, uint8_t for byte operands.

template <class T, class P> TAVRO_INLINE T bus_read(uint16_t a, Kept<P>& k) {
    if constexpr (sizeof(T) == 2) return read_word(a, k);
    else return read_byte(a, k);
}
template <class T, class P> TAVRO_INLINE void bus_write(uint16_t a, T v, Kept<P>& k) {
    if constexpr (sizeof(T) == 2) write_word(a, v, k);
    else write_byte(a, v, k);
}

// Effective address of modes 1-7 with all register side effects. Bytes step
// R0-R5 by 1 in (R)+ and -(R) but sp and pc by 2, so the stack and the
// instruction stream stay word aligned. READ marks an operand that is read:
// there @#a (mode 3 with pc) takes its pointer through the instruction
// stream, so a pc in the I/O page yields pointer 0, while jumps and plain
// writes read the pointer through the bus.
template <int M, class T, bool READ, class P>
TAVRO_INLINE uint16_t ea(unsigned r, Kept<P>& k) {
    uint16_t& R = gpr_file[r];
    if constexpr (M == 1) {
        return R;
    } else if constexpr (M == 2) {
        uint16_t a = R;
        R = uint16_t(a + (sizeof(T) == 1 && r < 6 ? 1 : 2));
        return a;
    } else if constexpr (M == 3) {
        if (READ && r == 7) return fetch_word(k);
        uint16_t a = read_word(R, k);
        R = uint16_t(R + 2);
        return a;
    } else if constexpr (M == 4) {
        R = uint16_t(R - (sizeof(T) == 1 && r < 6 ? 1 : 2));
        return R;
    } else if constexpr (M == 5) {
        R = uint16_t(R - 2);
        return read_word(R, k);
    } else if constexpr (M == 6) {
        uint16_t x = fetch_word(k); // pc advances before R is read
        return uint16_t(x + R);
    } else {
        static_assert(M == 7);
        uint16_t x = fetch_word(k);
        return read_word(uint16_t(x + R), k);
    }
}

TAVRO_INLINE void set_low_byte(uint16_t& r, uint8_t v) { r = uint16_t((r & 0177400) | v); }

// Read an operand; a memory operand leaves its address in last_addr, which
// has meaning only until the same instruction writes the operand back (a
// block's handlers write back from the address they hold, and leave it).
template <class T, int M, class P>
TAVRO_INLINE T get(unsigned r, Kept<P>& k) {
    if constexpr (M == 0) {
        return T(gpr_file[r]);
    } else if (P::in_block && M == 2 && __builtin_constant_p(r) && r == 7) {
        // #n (its own field variant, where r is known), read as the stream is
        uint16_t a = pc;
        pc = uint16_t(a + 2);
        return T(ram_word(a));
    } else {
        uint16_t a = ea<M, T, true>(r, k);
        if constexpr (!P::in_block) last_addr = a;
        return bus_read<T>(a, k);
    }
}

// Write an operand without reading it first. A byte into a register changes
// its low half only.
template <class T, int M, class P>
TAVRO_INLINE void put(unsigned r, T v, Kept<P>& k) {
    if constexpr (M == 0) {
        if constexpr (sizeof(T) == 2) gpr_file[r] = v;
        else set_low_byte(gpr_file[r], v);
    } else {
        bus_write<T>(ea<M, T, false>(r, k), v, k);
    }
}

// Read an operand, then write f's result back to the same place: a register,
// or the address the read left in last_addr. f sets the codes.
template <class T, int M, class P, class F>
TAVRO_INLINE void modify(unsigned r, Kept<P>& k, F f) {
    if constexpr (M == 0) {
        uint16_t& R = gpr_file[r];
        T v = f(T(R));
        if constexpr (sizeof(T) == 2) R = v;
        else set_low_byte(R, v);
    } else {
        uint16_t a = ea<M, T, true>(r, k);
        if constexpr (!P::in_block) last_addr = a;
        T v = f(bus_read<T>(a, k));
        bus_write<T>(a, v, k);
    }
}

// The address JMP and JSR go to. A register operand has none, and the
// specified machine goes to 170024 in the I/O page, where the next fetch
// reads 0 (HALT); no trap is taken. (The hardware machine's JMP and JSR trap
// to 4 before they get here.)
template <int M, class P>
TAVRO_INLINE uint16_t jump_address(unsigned r, Kept<P>& k) {
    if constexpr (M == 0) return 0170024;
    else return ea<M, uint16_t, false>(r, k);
}

// ---- families of handlers ---------------------------------------------------
// A family is a class with `template <unsigned K> static void run(unsigned op,
// Codes& k)`, made once for every K below `count`; `key(op)` picks the one an
// opcode needs. (A family that reads op only through its fields' registers,
// sr and dr, takes `auto op`: a block's handler then gives it the registers
// its entry holds.) words<K> is the number of words handler K fetches after the
// instruction word (immediates, absolute addresses, index words);
// may_move_pc<K> says whether it may move pc otherwise: through register 7
// as an operand, or as a jump. sees_pc<K> says whether it may
// read or write pc in memory at all (the chain keeps pc in a host register
// and stores it only for those). bus<K> says whether it may reach the bus
// (only a device register can raise a request or stop the machine in the
// middle of a run). A relative family (branches, SOB) has, instead of run,
// `taken<K>(k)`, the instruction's work and whether pc moves, and
// `displacement(op)`, how far past the instruction it moves then. The bases
// below name the usual keys.
//
// An operand field is made in 16 variants V: 0-7 register R0-R7 (mode 0),
// 8-14 modes 1-7 with the register cut from the word, 15 the immediate #n
// (mode 2 with pc). The common operands thus reach a fixed address.
constexpr unsigned FIELD_VARIANTS = 16;
constexpr unsigned field_variant(unsigned f) { // f: mode in bits 5-3, register in 2-0
    unsigned m = (f >> 3) & 7, r = f & 7;
    return m == 0 ? r : m == 2 && r == 7 ? 15 : 7 + m;
}
template <unsigned V> constexpr int mode_of = V < 8 ? 0 : V == 15 ? 2 : int(V) - 7;
// The register of a field whose low bit is bit SHIFT of the instruction
// word: a handler gets the word from the chain, or from a block's entry the
// register as it was cut from the word when the block was decoded
// (cpu/blocks.h).
template <unsigned SHIFT> TAVRO_INLINE constexpr unsigned field_reg(unsigned op) { return (op >> SHIFT) & 7; }
template <unsigned V, unsigned SHIFT = 0> TAVRO_INLINE constexpr unsigned reg_of(auto op) {
    if constexpr (V < 8) return V;
    else if constexpr (V == 15) return 7;
    else return field_reg<SHIFT>(op);
}
// Words a field takes from the instruction stream: #n, @#a, and the index
// word of modes 6 and 7 (whatever the register: pc-relative a and @a too).
template <unsigned V> constexpr unsigned field_words = V == 15 || mode_of<V> >= 6 ? 1 : 0;
// Whether a field may read pc: R7, a memory mode with the register cut from
// the word, the immediate.
template <unsigned V> constexpr bool field_sees_pc = V >= 7;
// Whether a field may move pc beyond that: pc itself in modes 0-5 (with
// the register cut from the word, when that is 7).
template <unsigned V> constexpr bool field_may_move_pc = V == 7 || (mode_of<V> >= 1 && mode_of<V> <= 5 && V != 15);

struct KeyNone { // one handler for the whole range; taken as a jump
    static constexpr unsigned count = 1;
    static constexpr unsigned key(unsigned) { return 0; }
    template <unsigned> static constexpr unsigned words = 0;
    template <unsigned> static constexpr bool may_move_pc = true;
    template <unsigned> static constexpr bool sees_pc = true;
    template <unsigned> static constexpr bool bus = true;
    static constexpr bool relative = false;
};
struct KeyFixed : KeyNone { // one handler that leaves pc alone and the bus unused
    template <unsigned> static constexpr bool may_move_pc = false;
    template <unsigned> static constexpr bool sees_pc = false;
    template <unsigned> static constexpr bool bus = false;
};
struct KeyRelative : KeyFixed { // moves pc by an offset, never reaches the bus
    static constexpr bool relative = true;
};
// dm and dr: mode and register of the destination field (bits 5-0) of
// handler K for word op; sm and sr of the source field (bits 11-6).
struct KeyDst { // by the destination field: K = V
    static constexpr unsigned count = FIELD_VARIANTS;
    static constexpr unsigned key(unsigned op) { return field_variant(op); }
    template <unsigned K> static constexpr int dm = mode_of<K>;
    template <unsigned K> static constexpr unsigned dr(auto op) { return reg_of<K>(op); }
    template <unsigned K> static constexpr unsigned words = field_words<K>;
    template <unsigned K> static constexpr bool may_move_pc = field_may_move_pc<K>;
    template <unsigned K> static constexpr bool sees_pc = field_sees_pc<K>;
    template <unsigned K> static constexpr bool bus = dm<K> != 0;
    static constexpr bool relative = false;
};
struct KeySrcDst { // by both fields: K = 16 * source V + destination V
    static constexpr unsigned count = FIELD_VARIANTS * FIELD_VARIANTS;
    static constexpr unsigned key(unsigned op) { return field_variant(op >> 6) * FIELD_VARIANTS + field_variant(op); }
    template <unsigned K> static constexpr int sm = mode_of<K / FIELD_VARIANTS>;
    template <unsigned K> static constexpr int dm = mode_of<K % FIELD_VARIANTS>;
    template <unsigned K> static constexpr unsigned sr(auto op) { return reg_of<K / FIELD_VARIANTS, 6>(op); }
    template <unsigned K> static constexpr unsigned dr(auto op) { return reg_of<K % FIELD_VARIANTS>(op); }
    template <unsigned K>
    static constexpr unsigned words = field_words<K / FIELD_VARIANTS> + field_words<K % FIELD_VARIANTS>;
    template <unsigned K>
    static constexpr bool may_move_pc = field_may_move_pc<K / FIELD_VARIANTS> || field_may_move_pc<K % FIELD_VARIANTS>;
    template <unsigned K>
    static constexpr bool sees_pc = field_sees_pc<K / FIELD_VARIANTS> || field_sees_pc<K % FIELD_VARIANTS>;
    template <unsigned K> static constexpr bool bus = sm<K> != 0 || dm<K> != 0;
    static constexpr bool relative = false;
};
struct KeyRegDst { // by the register of bits 8-6 and the destination field: K = 16 * R + V
    static constexpr unsigned count = 8 * FIELD_VARIANTS;
    static constexpr unsigned key(unsigned op) { return ((op >> 6) & 7) * FIELD_VARIANTS + field_variant(op); }
    template <unsigned K> static constexpr int reg = K / FIELD_VARIANTS;
    template <unsigned K> static constexpr int dm = mode_of<K % FIELD_VARIANTS>;
    template <unsigned K> static constexpr unsigned dr(auto op) { return reg_of<K % FIELD_VARIANTS>(op); }
    template <unsigned K> static constexpr unsigned words = field_words<K % FIELD_VARIANTS>;
    template <unsigned K> static constexpr bool may_move_pc = reg<K> == 7 || field_may_move_pc<K % FIELD_VARIANTS>;
    template <unsigned K> static constexpr bool sees_pc = reg<K> == 7 || field_sees_pc<K % FIELD_VARIANTS>;
    template <unsigned K> static constexpr bool bus = dm<K> != 0;
    static constexpr bool relative = false;
};
struct KeyReg : KeyNone { // by the register of bits 8-6; taken as a jump
    static constexpr unsigned count = 8;
    static constexpr unsigned key(unsigned op) { return (op >> 6) & 7; }
};
struct KeyLowReg : KeyNone { // by the register of bits 2-0; taken as a jump
    static constexpr unsigned count = 8;
    static constexpr unsigned key(unsigned op) { return op & 7; }
};

// A data family's words whose operand fields name pc only as #n or in an
// index mode (or not at all): there pc moves by the words the handler
// fetches and nothing else, and only that fetch reads it. The specified
// machine's table gives such words handlers made for PcFree<F>, which keep
// pc in the host register; the hardware machine keeps pc exact in memory
// for a bus error in any handler that reaches the bus. A data family is
// one whose pc rules are its fields' (a register operand never moves pc:
// JMP and JSR, made per field too, say otherwise).
template <class F>
constexpr bool data_family = (std::is_base_of_v<KeyDst, F> || std::is_base_of_v<KeySrcDst, F> ||
                              std::is_base_of_v<KeyRegDst, F>) && !F::template may_move_pc<0>;
// A family that moves pc as its work (jumps, calls, returns, traps, HALT,
// WAIT, RESET: a block ends after it), as against one that may move it
// through an operand.
template <class F>
constexpr bool transfer_family = (std::is_base_of_v<KeyNone, F> && !std::is_base_of_v<KeyFixed, F>) ||
                                 ((std::is_base_of_v<KeyDst, F> || std::is_base_of_v<KeyRegDst, F>) &&
                                  !data_family<F>);
template <class F> struct PcFree : F {
    template <unsigned K> static constexpr bool may_move_pc = false;
    template <unsigned K> static constexpr bool sees_pc = F::template words<K> != 0;
};
constexpr bool field_leaves_pc(unsigned f) {
    unsigned m = (f >> 3) & 7;
    return (f & 7) != 7 || m == 2 || m >= 6;
}
template <class F> constexpr bool fields_leave_pc(unsigned op) {
    if constexpr (std::is_base_of_v<KeySrcDst, F>) return field_leaves_pc(op >> 6) && field_leaves_pc(op);
    else if constexpr (std::is_base_of_v<KeyRegDst, F>) return ((op >> 6) & 7) != 7 && field_leaves_pc(op);
    else return field_leaves_pc(op);
}

// The table's handler K of family F under machine rules R. Its body is in
// cpu/handler.h, which the files that make the handlers include; the decode
// table needs only their addresses.
template <class R, class F, unsigned K>
TAVRO_CHAIN_CC int handler(unsigned op, int n, unsigned next_pc, uint64_t nz, uint64_t c, uint64_t v);

// Every handler of family F, by key.
template <class R, class F, std::size_t... K>
constexpr std::array<insn_fn, sizeof...(K)> handlers_of(std::index_sequence<K...>) {
    return {&handler<R, F, unsigned(K)>...};
}
template <class R, class F>
inline constexpr std::array<insn_fn, F::count> family_handlers =
    handlers_of<R, F>(std::make_index_sequence<F::count>{});
// The same for the words that leave pc to the fetch: PcFree's handler where
// F's may move pc, F's own elsewhere.
template <class R, class F, unsigned K> constexpr insn_fn pc_free_handler() {
    if constexpr (F::template may_move_pc<K>) return &handler<R, PcFree<F>, K>;
    else return &handler<R, F, K>;
}
template <class R, class F, std::size_t... K>
constexpr std::array<insn_fn, sizeof...(K)> pc_free_handlers_of(std::index_sequence<K...>) {
    return {pc_free_handler<R, F, unsigned(K)>()...};
}
template <class R, class F>
inline constexpr std::array<insn_fn, F::count> pc_free_family_handlers =
    pc_free_handlers_of<R, F>(std::make_index_sequence<F::count>{});

// The decode table of the machine with rules R.
template <class R> inline const std::array<insn_fn, 65536>& insn_table_of() {
    if constexpr (R::dec) return insn_table_dec;
    else return insn_table;
}
