#pragma once
// Heap settings of the process.

namespace zuvo::platform {

// Gives every block of 256 KiB or more a mapping of its own, so that a large buffer goes back to the
// system as soon as it is freed. Without it the allocator raises that bound after each large block
// freed (up to 32 MiB) and keeps as much again free in the heap of the thread that freed it: a
// thread that now and then encodes a file of many megabytes then holds that memory for good.
// Safe to call more than once and from any thread.
void keepLargeBlocksApart();

}  // namespace zuvo::platform
