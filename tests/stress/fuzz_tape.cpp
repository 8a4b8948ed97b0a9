// libFuzzer target: any bytes as an absolute loader tape. A tape that reads
// is written again from its blocks and reads back the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/as/lda.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> tape(data, data + size);
    (void)tavro_lda::looks_like_tape("fuzz.bin", tape);
    tavro_lda::Tape t, again;
    std::string err;
    if (!tavro_lda::read_tape(tape, t, err)) {
        if (err.empty()) abort(); // a refusal always says why
        return 0;
    }
    std::optional<uint16_t> start;
    if (t.has_start()) start = t.start;
    std::vector<uint8_t> copy = tavro_lda::write_tape(t.segments, start);
    // Any odd start address means "none", which the writer puts as 000001.
    bool same = tavro_lda::read_tape(copy, again, err) && again.has_start() == t.has_start() &&
                (!t.has_start() || again.start == t.start) &&
                again.segments.size() >= t.segments.size();
    // write_tape may split long segments into several blocks: compare the bytes per address.
    std::vector<int> a(65536, -1), b(65536, -1);
    for (const auto& s : t.segments)
        for (size_t i = 0; i < s.bytes.size(); ++i) a[(s.address + i) & 0xFFFF] = s.bytes[i];
    if (same)
        for (const auto& s : again.segments)
            for (size_t i = 0; i < s.bytes.size(); ++i) b[(s.address + i) & 0xFFFF] = s.bytes[i];
    if (!same || a != b) {
        fprintf(stderr, "tape: written again, it does not read back the same (%s)\n", err.c_str());
        abort();
    }
    return 0;
}
