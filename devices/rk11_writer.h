// The disk's write-through: every sector the guest writes is handed to a
// writer thread, which puts it into the image file within a fraction of a
// second and syncs it, while the controller and its cache go on exactly as
// before. The run loop never waits for the host's disk: a hand-over is a
// copy of 512 bytes under a lock the writer holds only for such copies.
//
// A sector that cannot be written stays here and is tried again; the newest
// copy of every sector the run wrote is kept for the whole run, so that a
// read of it never depends on the file. An image that another program
// changes during the run (a size or modification time this run did not
// make) is no longer written: what the run wrote then goes to the side file.
#pragma once
#include <cstdint>

// Starts the writer on the image open on fd (held by the caller until after
// rk11_writer_end); name is for messages and the side file.
void rk11_writer_begin(int fd, const char* name);
bool rk11_writer_running();
// The newest contents of a sector (the guest's sector number, below
// RK_DRIVES x RK_SECTORS_PER_DRIVE), from the run loop.
void rk11_writer_put(uint32_t sector, const uint8_t* data);
// The newest contents the run wrote for a sector, if it wrote one.
bool rk11_writer_get(uint32_t sector, uint8_t* data);
// A sector whose write extended the image, once: true and its number.
bool rk11_writer_extended(uint32_t* sector);
// Stops the writer, writes what is left and syncs the file: the number of
// sectors still not in the image.
int rk11_writer_end();
// After the end: whether a sector is one of those.
bool rk11_writer_pending(uint32_t sector);
// After the end: the sectors not in the image written to the side file, and
// standard error told what became of them (or that the image has them all
// after earlier failures); false when there were such sectors.
bool rk11_writer_save_aside();
// From a signal handler: every sector not yet written, written.
void rk11_writer_from_signal();
// The side file's name for an image: "<image>.unsaved".
const char* rk11_writer_side_name();
