// The files a bundle is made from, checked before GDAL opens them: a named
// input must be a regular file, named as a file (no driver prefix, no virtual
// file system), and a VRT may only pull in such files from its own folder.
// GDAL would otherwise block for ever on a FIFO, read process memory through
// MEM:::, or copy any file of the system into a bundle.
#pragma once
#include <gdal.h>

#include <cstdint>
#include <string>

// The driver prefix or virtual file system a name asks for ("MEM:", "/vsizip/",
// "<" for inline XML), "" for a plain file name.
std::string AskedForByName(const std::string& name);

// Checks `path` and, when it is a VRT, every file it refers to, recursively.
// `bytes` grows by the size of every file checked. The error is one line naming
// the file and what it asked for.
bool CheckInputFile(const std::string& path, uint64_t& bytes, std::string& error);

// The cells GDAL decodes to give `need` pixels across the part of the raster
// that is used, `coverage` of its longer side: from the raster itself or from
// its coarsest overview still that fine.
uint64_t CellsToRead(GDALDatasetH ds, int need, double coverage);

// Refuses a raster whose read costs more than `maxCells` cells, naming the
// number and the option that allows it.
bool CheckReadCost(GDALDatasetH ds, const std::string& path, int need, double coverage, uint64_t maxCells,
                   std::string& error);
