// Counts heap allocations made by any thread while counting is switched on,
// by replacing the global operator new of the test program that links it.
#pragma once

// Starts counting from zero.
void alloc_counter_start();

// Stops counting and returns how many allocations were made since the start.
int alloc_counter_stop();
