// The model file writer: arrays in the file's own axes (x east, y up, z
// south) to a model file, written through a temporary file and a rename.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace modelfile {

// A model to write, in the file's own axes. Normals too are given in the
// file's axes; the writer turns them as the loader expects them.
template <class Real>
struct Model {
  std::span<const Real> positions;    // 3 a vertex
  std::span<const Real> normals;      // 3 a vertex
  std::span<const uint8_t> colours;   // 4 a vertex: r, g, b, a
  std::span<const Real> texcoords;    // 2 a vertex: s, t
  std::span<const uint32_t> indices;  // 3 a triangle
};

// Why the model cannot be written as a model file, or "" when it can.
template <class Real>
std::string WhyNotWritable(const Model<Real>& model);

// The file's text. Floats are spelled in the shortest form that the loader
// reads back as the very same float; doubles rounded to `places` decimals,
// trailing zeros and a negative zero's sign dropped.
std::string ModelText(const Model<float>& model);
std::string ModelText(const Model<double>& model, int places);

// Writes text to path through a temporary file beside it and a rename.
// Answers false with error set (one line naming path) when it cannot.
bool WriteText(const std::string& text, const std::string& path, std::string& error);

// Checks, spells and writes the model; error says why it did not.
bool WriteModelFile(const Model<float>& model, const std::string& path, std::string& error);
bool WriteModelFile(const Model<double>& model, int places, const std::string& path, std::string& error);

}  // namespace modelfile
