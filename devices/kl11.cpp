// PLACEHOLDER: the clock and system-registers work replaces this file.
#include "devices/devices.h"
uint16_t lks;
timespec t1, t2;
int64_t atime;
uint32_t basix_lfsr1_state, basix_lfsr2_state;
void kl11_init() {}
void serve_kl11() {}
void init_lfsr_default() {}
uint32_t get_lfsr_random() { return 0; }
void kl11_claim_io() {}
