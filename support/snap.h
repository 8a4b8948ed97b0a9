// The byte stream of a machine snapshot: each part of the machine puts its
// state in and takes it out in the same order. Plain copies of host values;
// the snapshot's header (machine/snapshot.cpp) says which build's layout.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

struct SnapOut {
    std::vector<uint8_t> bytes;
    void put(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    template <class T> void val(const T& v) { put(&v, sizeof v); }
};

// Reads past the end leave zeros and clear ok; the snapshot is checked whole
// before anything is taken out, so that does not happen to a good one.
struct SnapIn {
    const uint8_t* p;
    size_t left;
    bool ok = true;
    void get(void* d, size_t n) {
        if (n > left) {
            memset(d, 0, n);
            ok = false;
            left = 0;
            return;
        }
        memcpy(d, p, n);
        p += n;
        left -= n;
    }
    template <class T> void val(T& v) { get(&v, sizeof v); }
};
