// Disk controller registers through the bus: values after reset, byte and
// word views, write masks, and which writes start a command.
#include "tests/devices/rk11_fixture.h"

TEST_F(DiskTest, RegistersAfterResetReadThroughTheBus) {
    struct Case {
        uint16_t addr;
        bool byte;
        uint16_t expected;
    };
    // The byte rows are halves of the word rows: 004300 is 0x08C0, so the low byte is 0300 and the
    // high byte 010.
    const Case cases[] = {
        {0177400, false, 004300}, {0177400, true, 0300}, {0177401, true, 010},  // RKDS
        {0177402, false, 0},      {0177403, true, 0},                            // RKER
        {0177404, false, 0200},   {0177404, true, 0200}, {0177405, true, 0},     // RKCS: RDY
        {0177406, false, 0},      {0177410, false, 0},   {0177412, false, 0},    // RKWC, RKBA, RKDA
        {0177414, false, 0},      {0177376, false, 0},                           // neighbours: nothing
    };
    for (const Case& c : cases) {
        uint16_t got = c.byte ? bus_read_byte(c.addr) : bus_read_word(c.addr);
        EXPECT_EQ(got, c.expected) << std::oct << c.addr << (c.byte ? " byte" : " word");
    }
}

TEST_F(DiskTest, ByteReadsGiveTheLowAndHighHalves) {
    struct Case {
        uint16_t addr;
        // Points at the controller's own register variable, so a row can set a value without going
        // through the bus and its write masks. RKDS and RKER ignore bus writes and could not be
        // set otherwise.
        uint16_t* reg;
        uint16_t value;
        uint8_t low, high;
    };
    const Case cases[] = {
        {0177400, &rkds, 0x8C0, 0xC0, 0x08},  {0177402, &rker, 040000, 0x00, 0x40},
        {0177404, &rkcs, 017717, 0xCF, 0x1F}, {0177406, &rkwc, 0x12AB, 0xAB, 0x12},
        {0177410, &rkba, 0xFE01, 0x01, 0xFE}, {0177412, &rkda, 0x595B, 0x5B, 0x59},
    };
    for (const Case& c : cases) {
        *c.reg = c.value;
        EXPECT_EQ(bus_read_word(c.addr), c.value) << std::oct << c.addr;
        // A word access ignores the lowest address bit, while a byte access uses it to choose the
        // half.
        EXPECT_EQ(bus_read_word(c.addr + 1), c.value) << std::oct << c.addr << " odd word";
        EXPECT_EQ(bus_read_byte(c.addr), c.low) << std::oct << c.addr;
        EXPECT_EQ(bus_read_byte(c.addr + 1), c.high) << std::oct << c.addr + 1;
    }
}

TEST_F(DiskTest, WritesMaskAndStartAsTheRegisterAllows) {
    enum Kind { WORD, BYTE };
    struct Case {
        const char* what;
        uint16_t addr;
        Kind kind;
        uint16_t value;
        uint16_t* reg;
        uint16_t before, after;
        // True when the write must start a command. That takes a write that reaches the low half
        // of RKCS with a nonzero function in bits 1-3. GO does not matter: 000004 starts without
        // it, and 000001 does not start.
        bool starts;
    };
    // For RKCS the masks leave bits 4, 5 and 13-15 at zero and take RDY (0200) from the old
    // register value. So writing 0177777 gives 017717 when RDY was set and 017517 when it was
    // clear. A byte write keeps the other half: writing 0 to the low byte of 017717 leaves 017600.
    const Case cases[] = {
        {"RKDS word", 0177400, WORD, 0, &rkds, 004300, 004300, false},
        {"RKDS low", 0177400, BYTE, 0377, &rkds, 004300, 004300, false},
        {"RKDS high", 0177401, BYTE, 0377, &rkds, 004300, 004300, false},
        {"RKER word", 0177402, WORD, 0177777, &rker, 0, 0, false},
        {"RKER low", 0177402, BYTE, 0377, &rker, 040, 040, false},
        {"RKER high", 0177403, BYTE, 0377, &rker, 0, 0, false},
        {"RKCS all ones", 0177404, WORD, 0177777, &rkcs, 0200, 017717, true},
        {"RKCS cannot set RDY", 0177404, WORD, 0177777, &rkcs, 0, 017517, true},
        {"RKCS zero keeps RDY", 0177404, WORD, 0, &rkcs, 017717, 0200, false},
        {"RKCS GO, function 0", 0177404, WORD, 000001, &rkcs, 0200, 0201, false},
        {"RKCS read without GO", 0177404, WORD, 000004, &rkcs, 0200, 0204, true},
        {"RKCS IE only", 0177404, WORD, 000100, &rkcs, 0200, 0300, false},
        {"RKCS always-zero bits", 0177404, WORD, 0160060, &rkcs, 0200, 0200, false},
        {"RKCS low all ones", 0177404, BYTE, 0377, &rkcs, 0200, 0317, true},
        {"RKCS low keeps 8-12", 0177404, BYTE, 0, &rkcs, 017717, 017600, false},
        {"RKCS low GO only", 0177404, BYTE, 001, &rkcs, 0200, 0201, false},
        {"RKCS low function 7", 0177404, BYTE, 016, &rkcs, 0200, 0216, true},
        {"RKCS high all ones", 0177405, BYTE, 0377, &rkcs, 0200, 017600, false},
        {"RKCS high zero", 0177405, BYTE, 0, &rkcs, 017717, 0317, false},
        {"RKCS high never starts", 0177405, BYTE, 016, &rkcs, 0200, 007200, false},
        {"RKWC word", 0177406, WORD, 0123456, &rkwc, 0, 0123456, false},
        {"RKWC word at odd address", 0177407, WORD, 0x5555, &rkwc, 0, 0x5555, false},
        {"RKWC low", 0177406, BYTE, 0xAB, &rkwc, 0x1234, 0x12AB, false},
        {"RKWC high", 0177407, BYTE, 0xAB, &rkwc, 0x1234, 0xAB34, false},
        {"RKBA word", 0177410, WORD, 0177001, &rkba, 0, 0177001, false},
        {"RKBA low", 0177410, BYTE, 0x01, &rkba, 0xFFFF, 0xFF01, false},
        {"RKBA high", 0177411, BYTE, 0x80, &rkba, 0x00FF, 0x80FF, false},
        {"RKDA word", 0177412, WORD, 054533, &rkda, 0, 054533, false},
        {"RKDA low", 0177412, BYTE, 0x0B, &rkda, 0x4000, 0x400B, false},
        {"RKDA high", 0177413, BYTE, 0x59, &rkda, 0x004B, 0x594B, false},
    };
    for (const Case& c : cases) {
        // A row that starts a command leaves the controller active, so each row begins from a
        // fresh one. The before value must be stored after this call, which sets the registers
        // itself.
        rk11_init();
        cycle_type = 0;
        *c.reg = c.before;
        if (c.kind == WORD) bus_write_word(c.addr, c.value);
        else bus_write_byte(c.addr, uint8_t(c.value));
        EXPECT_EQ(*c.reg, c.after) << c.what;
        // 16 is the disk-active bit that makes the cycle step the controller.
        EXPECT_EQ(cycle_type, c.starts ? 16 : 0) << c.what;
        // State 1 means started but not yet stepped. The bus write only arms the controller, and
        // the work is left to rk11_task.
        EXPECT_EQ(rk11_state, c.starts ? 1 : 0) << c.what;
    }
}

TEST_F(DiskTest, BootstrapLoaderIsPlacedAt1000) {
    rk11_bootsetup();
    // The loader puts 177406 in R0, stores 177400 (-256 words, one sector) in RKWC, then steps R0
    // down to RKCS and writes 5, read with GO. TSTB and BPL loop until RDY, the sign bit of the
    // low byte, is set, and CLR PC jumps to 0. RKBA and RKDA are not loaded, so they must already
    // be 0.
    const uint16_t expected[9] = {012700, 0177406, 012710, 0177400, 012740, 000005, 0105710, 0100376, 0005007};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(peek(uint16_t(001000 + 2 * i)), expected[i]) << "word " << i;
    // Nine words take 18 bytes, which is 022 octal, so this is the first word after the loader.
    EXPECT_EQ(peek(001022), 0);
    EXPECT_EQ(pc, 001000);
}
