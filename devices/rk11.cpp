// PLACEHOLDER: the disk-controller work replaces this file.
#include "devices/devices.h"
uint16_t rkds, rker, rkcs, rkwc, rkba, rkda;
uint16_t rk11_state, rk11_drive;
uint32_t rk11_act_sector;
uint8_t rk11_disk_cache[RK_CACHE_ENTRIES][512];
uint16_t rk11_disk_cache_entry[RK_CACHE_ENTRIES];
uint16_t rk11_disk_cache_pointer;
const char* rk11_image_name = "image.bin";
void rk11_init() {}
void rk11_bootsetup() {}
void rk11_task() {}
void rk11_flush() {}
void rk11_claim_io() {}
