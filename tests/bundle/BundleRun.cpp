/*
 * Runs a program to its end and collects what it printed, and copies a loaded model out of the
 * loader's globals so that tests can keep it.
 */
#include "BundleRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "data.h"

extern char** environ;

RunResult RunProgram(const char* program, const std::vector<std::string>& args, const std::string& dir) {
  const std::string out = dir + "/stdout.txt", err = dir + "/stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv = {const_cast<char*>(program)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  // Stays -1 when the spawn fails, which WIFEXITED does not take for a normal exit, so the caller
  // sees exit code -1, as it does for a program ended by a signal.
  int status = -1;
  if (posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  RunResult run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
  std::remove(out.c_str());
  std::remove(err.c_str());
  return run;
}

bool LoadModel(const std::string& path, Loaded& out) {
  FreeModelData();
  if (!SetupModelData(path.c_str())) return false;
  out.vertices = num_model_vertices;
  // This count is of triangles, despite its name: three indices are copied for each. The copies
  // must be made before FreeModelData gives up the globals.
  out.triangles = num_model_indicies;
  out.positions.assign(model_vertices, model_vertices + 3 * out.vertices);
  out.normals.assign(model_normals, model_normals + 3 * out.vertices);
  out.texcoords.assign(model_texture_coords, model_texture_coords + 2 * out.vertices);
  out.colours.assign(model_colours, model_colours + 4 * out.vertices);
  out.indices.assign(model_indicies, model_indicies + 3 * out.triangles);
  FreeModelData();
  return true;
}
