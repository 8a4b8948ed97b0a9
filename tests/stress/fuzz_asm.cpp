// libFuzzer target: any text as assembler source. Whatever it is, assemble()
// returns; a source without errors gives a listing, and its symbol summary
// reads back with the same origin and start.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/as/asm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string source(reinterpret_cast<const char*>(data), size);
    tavro_asm::Result r = tavro_asm::assemble(source);
    for (const auto& e : r.errors) (void)e.text();
    if (!r.ok()) return 0;
    (void)tavro_asm::format_listing(r);
    (void)r.words();
    uint16_t origin = 0;
    std::optional<uint16_t> start;
    if (!tavro_asm::parse_symbols(tavro_asm::format_symbols(r), origin, start) || origin != r.origin ||
        start != r.start) {
        fprintf(stderr, "assembler: the symbol summary does not read back\n");
        abort();
    }
    return 0;
}
