// Save and restore of the whole machine.
#include "machine/console.h"

std::string snapshot_save(const char*) { return "save: not yet"; }
std::string snapshot_restore(const char*, bool) { return "restore: not yet"; }
