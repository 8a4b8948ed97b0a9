// Disk controller tests: each test runs in a fresh temporary working
// directory, where "image.bin" is made as the test needs it.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "support/uxprintf.h"
#include "tests/support/machine.h"

using Sector = std::array<uint8_t, 512>;

// Recognisable contents for sector n of an image: no two sectors alike.
inline Sector pattern(uint32_t n) {
    Sector s;
    for (unsigned i = 0; i < 512; ++i) s[i] = uint8_t(n * 37 + i * 5 + (i >> 8) + 1);
    return s;
}

// Everything the controller sends through uxprintf.
inline std::string& console_text() {
    static std::string text;
    return text;
}
inline void console_sink(int c) { console_text() += char(c); }

class DiskTest : public testing::Test {
protected:
    std::filesystem::path old_dir, dir;

    void SetUp() override {
        machine_reset();
        memset(user_memory_data, 0, sizeof user_memory_data);
        rk11_init();
        set_outchar_routine(console_sink);
        console_text().clear();
        old_dir = std::filesystem::current_path();
        char tmpl[] = "/tmp/rk11_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::filesystem::current_path(dir);
    }

    void TearDown() override {
        std::filesystem::current_path(old_dir);
        std::filesystem::remove_all(dir);
    }

    // image.bin with sectors 0 .. count-1 filled with their patterns.
    static void make_image(uint32_t count) {
        std::ofstream f("image.bin", std::ios::binary | std::ios::trunc);
        for (uint32_t n = 0; n < count; ++n) f.write(reinterpret_cast<const char*>(pattern(n).data()), 512);
    }

    // Writes one sector of image.bin (the file grows as needed, with holes).
    static void put_sector(uint32_t n, const Sector& s) {
        std::fstream f("image.bin", std::ios::binary | std::ios::in | std::ios::out);
        if (!f) f.open("image.bin", std::ios::binary | std::ios::out);
        f.seekp(std::streamoff(n) * 512);
        f.write(reinterpret_cast<const char*>(s.data()), 512);
    }

    static Sector file_sector(uint32_t n) {
        Sector s{};
        std::ifstream f("image.bin", std::ios::binary);
        f.seekg(std::streamoff(n) * 512);
        f.read(reinterpret_cast<char*>(s.data()), 512);
        return s;
    }

    // 512 bytes of the guest image from address a, wrapping at 177777.
    static Sector guest(uint16_t a) {
        Sector s;
        for (unsigned i = 0; i < 512; ++i) s[i] = user_memory_data[uint16_t(a + i)];
        return s;
    }

    static void fill_guest(uint16_t a, const Sector& s) {
        for (unsigned i = 0; i < 512; ++i) user_memory_data[uint16_t(a + i)] = s[i];
    }

    // Programs a command through the bus as a guest would: RKWC, RKBA, RKDA,
    // then the word write to RKCS.
    static void command(uint16_t cs, uint16_t wc, uint16_t ba, uint16_t da) {
        bus_write_word(0177406, wc);
        bus_write_word(0177410, ba);
        bus_write_word(0177412, da);
        bus_write_word(0177404, cs);
    }

    // Steps the controller as the cycle does while the disk-active bit is
    // set; the number of steps taken, or -1 when it never stops.
    static int run_disk(int limit = 100000) {
        int n = 0;
        while (cycle_type & CT_DISK_ACTIVE) {
            if (n == limit) return -1;
            rk11_task();
            ++n;
        }
        return n;
    }
};

// Functions as written to RKCS with GO.
constexpr uint16_t WRITE = 03, READ = 05;
// Word counts.
constexpr uint16_t SECTORS(int n) { return uint16_t(-256 * n); }
