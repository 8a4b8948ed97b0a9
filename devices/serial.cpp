// PLACEHOLDER: the serial-lines work replaces this file.
#include "devices/devices.h"
#include "cpu/cpu.h"
uint16_t tks8, tkb8, tps8, tpb8, tks9, tkb9, tps9, tpb9, tks1, tkb1, tps1, tpb1, tks2, tkb2, tps2, tpb2;
uint8_t txbuffer8[256], rxbuffer8[256], txbuffer9[256], rxbuffer9[256];
uint16_t tx_wptr8, tx_rptr8, tx_cap8, rx_wptr8, rx_rptr8, rx_cap8;
uint16_t tx_wptr9, tx_rptr9, tx_cap9, rx_wptr9, rx_rptr9, rx_cap9;
void line_rx_step(int) {}
void line_tx_step(int) {}
void host_rx_step() {}
void host_tx_step() {}
void queue_line_int(uint32_t&, uint8_t) {}
void serial_claim_io() {}
