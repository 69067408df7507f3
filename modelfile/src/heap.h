// Every heap block of the model data unit comes from and goes back through
// these, so a test can make an allocation fail and a benchmark can count the
// bytes.
#pragma once

#include <cstddef>

extern void* (*model_data_alloc)(size_t bytes);
extern void (*model_data_free)(void* block);
