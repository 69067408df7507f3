#include "Mesh.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

void AppendMesh(Mesh& into, const Mesh& from) {
  const auto base = static_cast<uint32_t>(into.vertexCount());
  into.positions.insert(into.positions.end(), from.positions.begin(), from.positions.end());
  into.normals.insert(into.normals.end(), from.normals.begin(), from.normals.end());
  into.colours.insert(into.colours.end(), from.colours.begin(), from.colours.end());
  into.texcoords.insert(into.texcoords.end(), from.texcoords.begin(), from.texcoords.end());
  into.indices.reserve(into.indices.size() + from.indices.size());
  for (uint32_t i : from.indices) into.indices.push_back(base + i);
}

namespace {

// The shortest spelling that reads back as the same float: std::to_chars
// rounds exactly, and so does the C library's %f on reading.
void PutFloat(std::string& out, float v) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, result.ptr);
}

void PutUnsigned(std::string& out, uint32_t v) {
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, result.ptr);
}

// Why the mesh cannot be written as a model file, or "" when it can.
std::string WhyNotWritable(const Mesh& mesh) {
  const size_t n = mesh.vertexCount();
  if (mesh.positions.size() % 3 != 0) return "the positions are not whole triples";
  if (mesh.normals.size() != 3 * n) return "the normals do not match the positions in number";
  if (mesh.colours.size() != 4 * n) return "the colours do not match the positions in number";
  if (mesh.texcoords.size() != 2 * n) return "the texture coordinates do not match the positions in number";
  if (mesh.indices.size() % 3 != 0) return "the indices are not whole triangles";
  if (n > kMeshMaxVertices) return std::to_string(n) + " vertices, more than a model file can use (65536)";
  // The drawing counts indices in a 32-bit int.
  if (mesh.indices.size() > 0x7fffffffu) return "too many triangles for the drawing";
  for (const auto* array : {&mesh.positions, &mesh.normals, &mesh.texcoords}) {
    for (float v : *array) {
      if (!std::isfinite(v)) return "a value is not a finite number";
    }
  }
  for (uint32_t i : mesh.indices) {
    if (i >= n) return "an index is not below the vertex count";
  }
  return "";
}

std::string ModelText(const Mesh& mesh) {
  std::string out;
  out.reserve(mesh.positions.size() * 22 + mesh.colours.size() * 4 + mesh.indices.size() * 6 + 32);
  PutUnsigned(out, static_cast<uint32_t>(mesh.vertexCount()));
  out += ' ';
  PutUnsigned(out, static_cast<uint32_t>(mesh.triangleCount()));
  out += '\n';
  const float* p = mesh.positions.data();
  for (size_t k = 0; k < mesh.vertexCount(); ++k, p += 3) {
    PutFloat(out, p[0]), out += ' ', PutFloat(out, p[1]), out += ' ', PutFloat(out, p[2]), out += '\n';
  }
  // The loader turns positions (x, y, z) into (x, -z, y) but keeps normals as
  // read, so normals go out already turned.
  const float* q = mesh.normals.data();
  for (size_t k = 0; k < mesh.vertexCount(); ++k, q += 3) {
    PutFloat(out, q[0]), out += ' ', PutFloat(out, -q[2]), out += ' ', PutFloat(out, q[1]), out += '\n';
  }
  const uint8_t* c = mesh.colours.data();
  for (size_t k = 0; k < mesh.vertexCount(); ++k, c += 4) {
    for (int j = 0; j < 4; ++j) PutUnsigned(out, c[j]), out += j == 3 ? '\n' : ' ';
  }
  const float* t = mesh.texcoords.data();
  for (size_t k = 0; k < mesh.vertexCount(); ++k, t += 2) {
    PutFloat(out, t[0]), out += ' ', PutFloat(out, t[1]), out += '\n';
  }
  const uint32_t* i = mesh.indices.data();
  for (size_t j = 0; j < mesh.triangleCount(); ++j, i += 3) {
    PutUnsigned(out, i[0]), out += ' ', PutUnsigned(out, i[1]), out += ' ', PutUnsigned(out, i[2]), out += '\n';
  }
  return out;
}

bool WriteAll(int fd, const std::string& text) {
  const char* at = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t wrote = write(fd, at, left);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    at += wrote;
    left -= static_cast<size_t>(wrote);
  }
  return true;
}

}  // namespace

bool WriteModelFile(const Mesh& mesh, const std::string& path, std::string& error) {
  const std::string why = WhyNotWritable(mesh);
  if (!why.empty()) {
    error = path + ": cannot write the model: " + why;
    return false;
  }
  const std::string text = ModelText(mesh);
  // A temporary name beside the file, so that the rename stays on one file system.
  static std::atomic<unsigned> serial{0};
  const std::string temporary = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = path + ": cannot write: " + std::strerror(errno);
    return false;
  }
  bool ok = WriteAll(fd, text);
  int failure = errno;
  if (ok && fsync(fd) != 0) ok = false, failure = errno;
  if (close(fd) != 0 && ok) ok = false, failure = errno;
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) ok = false, failure = errno;
  if (!ok) {
    unlink(temporary.c_str());
    error = path + ": cannot write: " + std::strerror(failure);
  }
  return ok;
}
