// PLACEHOLDER: the process-ports work replaces this file.
#include "devices/devices.h"
uint16_t adc_buffer[4];
uint8_t adc_flag[4];
uint16_t dac_buffer[4];
uint8_t dac_flag[4];
uint8_t dout_status;
void start_adc() {}
void start_dac() {}
void ports_claim_io() {}
